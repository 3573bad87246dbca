import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmora.Ui

// A modal dialog of the dashboard over the window dimmed to 72 % black, closed by
// Escape or a tap outside.
DialogPopup {
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    dim: true
    background: null

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.72) }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180 }
        NumberAnimation { property: "scale"; from: 0.97; to: 1; duration: 180; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 140 }
    }
}
