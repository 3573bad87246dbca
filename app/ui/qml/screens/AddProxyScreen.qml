import QtQuick
import Velmora.Ui

// Reached by its route; for now its top bar above an empty content area.
Rectangle {
    id: screen

    property var routeArgument

    color: Theme.background

    TopBar {
        id: bar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        title: "Add proxy"
    }
    Item {
        objectName: "addProxyContent"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
