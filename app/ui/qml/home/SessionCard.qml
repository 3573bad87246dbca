import QtQuick
import Velmora.Ui

// One session of the usage history: flag, country, place and date, and the
// amount it used.
GlassCard {
    id: card

    property var session: ({})

    padding: 16
    implicitHeight: row.implicitHeight + 2 * padding

    Item {
        id: row
        width: card.width - 2 * card.padding
        implicitHeight: Math.max(flagBox.height, middle.implicitHeight, used.implicitHeight)

        Rectangle {
            id: flagBox
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            radius: 12
            color: Theme.tint(Theme.accent, 0.08)
            border.width: 1
            border.color: Theme.tint(Theme.accent, 0.16)
            CountryFlag {
                anchors.centerIn: parent
                code: card.session.countryCode || ""
            }
        }

        Column {
            id: middle
            anchors.left: flagBox.right
            anchors.leftMargin: 14
            anchors.right: used.left
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            Text {
                objectName: "sessionCountry"
                width: parent.width
                text: card.session.countryName || ""
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "sessionLocation"
                width: parent.width
                visible: text.length > 0
                text: card.session.locationLine || ""
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 13
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Row {
                objectName: "sessionDate"
                visible: (card.session.dateLine || "").length > 0
                spacing: 6
                Icon {
                    name: "calendar_today"
                    size: 13
                    color: Theme.muted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: card.session.dateLine || ""
                    color: Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }

        Column {
            id: used
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                anchors.right: parent.right
                text: "USED"
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.ExtraBold
                font.letterSpacing: 1.2
            }
            Text {
                objectName: "sessionUsed"
                anchors.right: parent.right
                text: card.session.usedAmount || ""
                color: Theme.accent
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.weight: Font.ExtraBold
            }
        }
    }
}
