import QtQuick
import QtQuick.Layouts
import Velmora.Ui

// The account's residential data: remaining and total, the ring with the
// remaining share, and "Add Data". Red when low on data; compact when narrower
// than 380 points; the ring moves below the figures when both do not fit side by
// side. A screen reader hears the figures and the ring as one sentence.
Rectangle {
    id: card

    signal addData()

    readonly property quotaCardSizes layout: HomeFormat.quotaCardLayout(width)
    readonly property bool compact: layout.compact
    readonly property alias addButton: addButton
    // The figures and the ring one above the other.
    readonly property bool stacked:
        width - 2 * padding < figures.implicitWidth + summary.columnSpacing + ring.width

    implicitHeight: content.implicitHeight + 2 * padding
    readonly property real padding: compact ? 16 : 22
    radius: 18
    color: Theme.surface
    border.width: 1
    border.color: quota.low ? Theme.error : quota.hasPurchase ? Theme.accent : Theme.border

    HomeQuota {
        id: quota
    }

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: card.padding
        spacing: card.compact ? 12 : 16

        GridLayout {
            id: summary
            objectName: "quotaSummary"
            width: parent.width
            columns: card.stacked ? 1 : 2
            columnSpacing: 12
            rowSpacing: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: quota.spokenText

            Column {
                id: figures
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 4

                Row {
                    spacing: 8
                    Icon {
                        name: "data_usage"
                        size: card.compact ? 18 : 20
                        color: quota.low ? Theme.error : Theme.accent
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: "Residential Data"
                        color: Theme.white
                        font.family: Theme.fontFamily
                        font.pixelSize: card.compact ? 14 : 16
                        font.weight: Font.Bold
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.ignored: true
                    }
                }
                Text {
                    objectName: "quotaRemaining"
                    text: quota.remainingText + " GB"
                    color: quota.low ? Theme.error : Theme.white
                    font.family: Theme.fontFamily
                    font.pixelSize: card.compact ? 26 : 34
                    font.weight: Font.ExtraBold
                    Accessible.ignored: true
                }
                Text {
                    text: "Remaining"
                    color: Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: card.compact ? 12 : 13
                    Accessible.ignored: true
                }
                Text {
                    objectName: "quotaTotal"
                    text: "Total: " + quota.totalText + " GB"
                    color: quota.totalIsZero ? Theme.error : Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: card.compact ? 12 : 13
                    font.weight: Font.DemiBold
                    Accessible.ignored: true
                }
            }

            GradientProgressRing {
                id: ring
                objectName: "quotaRing"
                Layout.alignment: card.stacked ? Qt.AlignLeft : (Qt.AlignRight | Qt.AlignVCenter)
                Layout.preferredWidth: width
                Layout.preferredHeight: height
                diameter: card.layout.ringDiameter
                fraction: quota.fraction
                low: quota.low
                centerText: quota.percent + "%"
                Accessible.ignored: true
            }
        }

        OutlinedButton {
            id: addButton
            objectName: "addDataButton"
            text: "Add Data"
            width: Math.min(280, parent.width)
            implicitHeight: card.compact ? 40 : 46
            Accessible.description: "Buy more residential data"
            onClicked: card.addData()
            background: Rectangle {
                radius: Theme.controlRadius
                color: Theme.tint(quota.low ? Theme.error : Theme.accent, addButton.down ? 0.16 : 0.10)
                border.width: 1
                border.color: quota.low ? Theme.error : Theme.tint(Theme.accent, 0.20)
                FocusRing { control: addButton }
            }
        }
    }
}
