import QtQuick
import QtQuick.Layouts
import Velmora.Ui

// One session of the usage history: flag, country, place and date, and the
// amount it used, which moves below the place when the card is too narrow for
// both side by side. A screen reader hears the card as one sentence.
GlassCard {
    id: card

    property historySession session
    // The amount below the texts instead of at the right.
    readonly property bool stacked: width < 380

    padding: 16
    implicitHeight: row.implicitHeight + 2 * padding
    Accessible.role: Accessible.StaticText
    Accessible.name: session.spokenText

    GridLayout {
        id: row
        width: card.width - 2 * card.padding
        columns: card.stacked ? 2 : 3
        columnSpacing: 14
        rowSpacing: 8

        Rectangle {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            Layout.alignment: Qt.AlignTop
            Layout.rowSpan: card.stacked ? 2 : 1
            radius: 12
            color: Theme.tint(Theme.accent, 0.08)
            border.width: 1
            border.color: Theme.tint(Theme.accent, 0.16)
            CountryFlag {
                anchors.centerIn: parent
                code: card.session.countryCode
                Accessible.ignored: true
            }
        }

        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 3

            Text {
                objectName: "sessionCountry"
                width: parent.width
                text: card.session.countryName
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
            Text {
                objectName: "sessionLocation"
                width: parent.width
                visible: text.length > 0
                text: card.session.locationLine
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 13
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
            Row {
                objectName: "sessionDate"
                width: parent.width
                visible: card.session.dateLine.length > 0
                spacing: 6
                Icon {
                    name: "calendar_today"
                    size: 13
                    color: Theme.muted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    width: parent.width - 19
                    text: card.session.dateLine
                    color: Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: true
                }
            }
        }

        Column {
            objectName: "sessionUsedBlock"
            Layout.alignment: card.stacked ? Qt.AlignLeft : (Qt.AlignRight | Qt.AlignVCenter)
            spacing: 2
            Text {
                anchors.right: card.stacked ? undefined : parent.right
                text: "USED"
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.ExtraBold
                font.letterSpacing: 1.2
                Accessible.ignored: true
            }
            Text {
                objectName: "sessionUsed"
                anchors.right: card.stacked ? undefined : parent.right
                text: card.session.usedAmount
                color: Theme.accent
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.weight: Font.ExtraBold
                Accessible.ignored: true
            }
        }
    }
}
