import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// The theme's scroll bar: a thin accent thumb without a track.
ScrollBar {
    id: control

    interactive: true
    padding: 2
    minimumSize: 0.08

    contentItem: Rectangle {
        implicitWidth: Theme.scrollBarThickness
        implicitHeight: Theme.scrollBarThickness
        radius: Theme.scrollBarRadius
        color: Theme.tint(Theme.accent, control.pressed ? 0.78 : control.hovered ? 0.58 : 0.38)
        opacity: control.size < 1 ? 1 : 0
    }
    background: null
}
