import QtQuick
import Velmora.Ui

// A small rounded square tinted mint with one mint icon.
Rectangle {
    id: box

    property string icon

    implicitWidth: 40
    implicitHeight: 40
    width: 40
    height: 40
    radius: 10
    color: Theme.tint(StatusColors.mint, 0.10)

    Icon {
        anchors.centerIn: parent
        name: box.icon
        size: 20
        color: StatusColors.mint
    }
}
