import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// A 42-by-42 square icon button with a border of its colour; `busy` shows a
// small spinner in place of the icon and disables it.
Button {
    id: control

    property string iconName
    property string label
    property color tone: StatusColors.mint
    property bool busy: false

    implicitWidth: 42
    implicitHeight: 42
    padding: 0
    enabled: !busy
    focusPolicy: Qt.StrongFocus
    Accessible.name: label
    ToolTip.text: label
    ToolTip.visible: hovered && label.length > 0
    ToolTip.delay: 600
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            visible: !control.busy
            name: control.iconName
            size: 20
            color: control.tone
        }
        Spinner {
            objectName: control.objectName + "Spinner"
            anchors.centerIn: parent
            visible: control.busy
            width: 18
            height: 18
            lineWidth: 2
            color: control.tone
        }
    }
    background: Rectangle {
        radius: 12
        color: Theme.tint(control.tone, control.down ? 0.16 : control.hovered ? 0.10 : 0.04)
        border.width: 1
        border.color: Theme.tint(control.tone, control.busy ? 0.25 : 0.55)
        FocusRing { control: control; controlRadius: 12 }
    }
}
