import QtQuick
import Velmora.Ui

// The red message bar at the bottom of the window.
Rectangle {
    id: bar

    property string text

    height: label.implicitHeight + 28
    radius: 10
    color: Theme.error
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
