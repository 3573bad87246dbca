import QtQuick
import Velmora.Ui

// Reached by its route with the e-mail address to verify; for now its top bar
// and the address.
Rectangle {
    id: screen

    property var routeArgument: ""

    color: Theme.background

    TopBar {
        id: bar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        title: "Verify email"
    }
    Text {
        objectName: "verifyEmailAddress"
        anchors.top: bar.bottom
        anchors.topMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        text: screen.routeArgument
        textFormat: Text.PlainText
        color: Theme.muted
        font.family: Theme.fontFamily
        font.pixelSize: 14
    }
}
