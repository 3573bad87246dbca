import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// The theme's scroll bar: a thin accent thumb without a track.
ScrollBar {
    id: control

    interactive: true
    // Dragged or wheeled, never focused: the keyboard scrolls by moving the focus
    // (FocusFollower), so a scroll bar is no stop of the Tab order.
    focusPolicy: Qt.NoFocus
    activeFocusOnTab: false
    // A screen reader lists a scroll bar among the controls it can operate.
    Accessible.name: control.orientation === Qt.Vertical ? "Vertical scroll bar" : "Horizontal scroll bar"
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
