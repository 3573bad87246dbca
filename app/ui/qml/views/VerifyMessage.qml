import QtQuick
import Velmora.Ui

// A message box in one colour: a faint fill and border of that colour, its
// icon and the text.
Rectangle {
    id: box

    property string text
    property color tone: Theme.accent
    property string iconName: "check_circle"
    property color textColor: Theme.white

    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: Theme.tint(tone, 0.08)
    border.width: 1
    border.color: Theme.tint(tone, 0.35)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Icon {
            name: box.iconName
            size: 20
            color: box.tone
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: box.objectName + "Text"
            width: row.width - 30
            anchors.verticalCenter: parent.verticalCenter
            text: box.text
            color: box.textColor
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
        }
    }
}
