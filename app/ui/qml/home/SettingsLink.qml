import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// One link row of the settings: its icon, its label and a mark for a page that
// opens outside the app.
ItemDelegate {
    id: link

    property string iconName
    property string label

    implicitHeight: 48
    leftPadding: 12
    rightPadding: 12
    focusPolicy: Qt.StrongFocus
    Accessible.name: label
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Item {
        Icon {
            id: leading
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            name: link.iconName
            size: 20
            color: Theme.accent
        }
        Text {
            anchors.left: leading.right
            anchors.leftMargin: 12
            anchors.right: trailing.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: link.label
            color: Theme.white
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Icon {
            id: trailing
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "open_in_new"
            size: 18
            color: Theme.muted
        }
    }
    background: Rectangle {
        radius: Theme.controlRadius
        color: link.down ? Theme.tint(Theme.white, 0.08)
                         : link.hovered ? Theme.tint(Theme.white, 0.04) : "transparent"
        FocusRing { control: link }
    }
}
