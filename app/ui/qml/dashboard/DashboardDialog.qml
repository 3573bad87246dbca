import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmora.Ui

// A modal dialog of the dashboard over the window dimmed to 72 % black. It
// answers its dialog host once: with answer(), or with nothing when it is
// closed by Escape or a tap outside.
Popup {
    id: frame

    property var host
    property int dialogId: -1
    property var dialogArguments: ({})

    function answer(value) {
        host.close(dialogId, value)
        close()
    }

    parent: T.Overlay.overlay
    padding: 0
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: null

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.72) }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180 }
        NumberAnimation { property: "scale"; from: 0.97; to: 1; duration: 180; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 140 }
    }

    // A host ignores the close of a dialog it has already answered.
    onClosed: {
        host.close(dialogId)
        destroy()
    }
}
