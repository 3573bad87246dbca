import QtQuick
import Velmora.Ui

// The account's residential data: remaining and total, the ring with the
// remaining share, and "Add Data". Red when low on data; compact when narrower
// than 380 points.
Rectangle {
    id: card

    signal addData()

    readonly property var layout: HomeFormat.quotaCardLayout(width)
    readonly property bool compact: layout.compact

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

        Item {
            width: parent.width
            height: Math.max(figures.implicitHeight, ring.height)

            Column {
                id: figures
                anchors.left: parent.left
                anchors.right: ring.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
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
                    }
                }
                Text {
                    objectName: "quotaRemaining"
                    text: quota.remainingText + " GB"
                    color: quota.low ? Theme.error : Theme.white
                    font.family: Theme.fontFamily
                    font.pixelSize: card.compact ? 26 : 34
                    font.weight: Font.ExtraBold
                }
                Text {
                    text: "Remaining"
                    color: Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: card.compact ? 12 : 13
                }
                Text {
                    objectName: "quotaTotal"
                    text: "Total: " + quota.totalText + " GB"
                    color: quota.totalIsZero ? Theme.error : Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: card.compact ? 12 : 13
                    font.weight: Font.DemiBold
                }
            }

            GradientProgressRing {
                id: ring
                objectName: "quotaRing"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                diameter: card.layout.ringDiameter
                fraction: quota.fraction
                low: quota.low
                centerText: quota.percent + "%"
            }
        }

        OutlinedButton {
            id: addButton
            objectName: "addDataButton"
            text: "Add Data"
            width: Math.min(280, parent.width)
            implicitHeight: card.compact ? 40 : 46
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
