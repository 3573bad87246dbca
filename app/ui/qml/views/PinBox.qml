import QtQuick
import Velmora.Ui

// One box of the security PIN: a dot once its digit is typed (growing in over
// 140 ms), an accent border when it is the highlighted one.
Rectangle {
    id: box

    property bool filled: false
    property bool highlighted: false

    height: 62
    radius: 14
    color: Theme.background
    border.width: highlighted ? 2 : 1
    border.color: highlighted ? Theme.accent : Theme.border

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
