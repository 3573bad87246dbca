import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// A round button that shows one icon; `label` is what assistive tools read.
Button {
    id: control

    property string iconName
    property string label
    property color iconColor: Theme.white

    implicitWidth: 40
    implicitHeight: 40
    padding: 8
    focusPolicy: Qt.StrongFocus
    Accessible.name: label
    ToolTip.text: label
    ToolTip.visible: hovered && label.length > 0
    ToolTip.delay: 600
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Icon {
        name: control.iconName
        size: 22
        color: control.iconColor
    }
    background: Rectangle {
        radius: width / 2
        color: control.hovered || control.down ? Theme.tint(Theme.white, 0.08) : "transparent"
        FocusRing { control: control; controlRadius: parent.radius }
    }
}
