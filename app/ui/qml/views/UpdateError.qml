import QtQuick
import Velmora.Ui

// The update screen's error box.
Rectangle {
    id: box

    property string message

    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: Theme.tint(Theme.error, 0.12)
    border.width: 1
    border.color: Theme.tint(Theme.error, 0.45)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: box.message

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Icon {
            name: "error"
            size: 20
            color: Theme.error
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "updateErrorText"
            width: row.width - 30
            anchors.verticalCenter: parent.verticalCenter
            text: box.message
            textFormat: Text.PlainText
            color: Theme.white
            font.family: Theme.fontFamily
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
    }
}
