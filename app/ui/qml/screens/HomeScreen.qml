import QtQuick
import Velmora.Ui

// The main window after start-up: for now its title bar above an empty
// content area.
Rectangle {
    id: screen

    // Observes the session holder: the titles follow sign-in and sign-out.
    readonly property bool signedIn: AppContext.auth.isSignedIn

    color: Theme.background

    Rectangle {
        id: titleBar
        objectName: "homeTitleBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 76
        color: Theme.background

        Column {
            anchors.left: parent.left
            anchors.leftMargin: 28
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                objectName: "homeTitle"
                text: screen.signedIn ? "Proxy connections" : "Manual proxies"
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 22
                font.weight: Font.ExtraBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                text: screen.signedIn ? "Connect and manage your proxy access."
                                      : "Connect with your own proxy profile."
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    Item {
        objectName: "homeContent"
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
