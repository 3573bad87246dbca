import QtQuick
import Velmora.Ui

// The message bar at the bottom of the window: red for a failure, the raised
// surface with an accent edge for an action that went through.
Rectangle {
    id: bar

    property string text
    property bool isError: true

    height: label.implicitHeight + 28
    radius: 10
    color: isError ? Theme.error : Theme.surface
    border.width: isError ? 0 : 1
    border.color: Theme.accent
    visible: text.length > 0
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Text {
        id: label
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        anchors.verticalCenter: parent.verticalCenter
        text: bar.text
        textFormat: Text.PlainText
        color: Theme.white
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        wrapMode: Text.WordWrap
    }
}
