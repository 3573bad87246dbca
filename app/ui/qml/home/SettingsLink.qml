import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// One link row of the settings: its icon, its label and a mark for a page that
// opens outside the app.
ItemDelegate {
    id: link

    property string iconName
    property string label

    implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 12
    rightPadding: 12
    focusPolicy: Qt.StrongFocus
    Accessible.name: label
    Accessible.description: "Opens in the browser"
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: RowLayout {
        spacing: 12
        Icon {
            name: link.iconName
            size: 20
            color: Theme.accent
        }
        Text {
            Layout.fillWidth: true
            text: link.label
            color: Theme.white
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        Icon {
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
