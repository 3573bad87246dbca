import QtQuick
import Velmora.Ui

// One box of the security PIN: a dot once its digit is typed (growing in over
// 140 ms), an accent border when it is the highlighted one.
Rectangle {
    id: box

    property bool filled: false
    property bool highlighted: false
    // The PIN field has the keyboard focus.
    property bool focused: false

    height: 62
    radius: 14
    color: Theme.background
    border.width: highlighted ? 2 : 1
    border.color: highlighted ? Theme.accent : Theme.border

    Rectangle {
        anchors.fill: parent
        anchors.margins: -4
        radius: box.radius + 4
        color: "transparent"
        border.width: 2
        border.color: Theme.tint(Theme.accent, 0.35)
        visible: box.highlighted && box.focused
    }

    Rectangle {
        objectName: box.objectName + "Dot"
        anchors.centerIn: parent
        width: 11
        height: 11
        radius: width / 2
        color: Theme.accent
        scale: box.filled ? 1 : 0
        visible: scale > 0
        Behavior on scale {
            NumberAnimation { duration: 140; easing.type: Easing.OutCubic }
        }
    }
}
