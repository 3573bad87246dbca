import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmora.Ui

// A modal layer for a dialog of the dialog host that is a card in the middle of
// the window over a dimmed screen. Neither Escape nor a click outside closes it;
// the dialog closes itself through the host.
Popup {
    id: frame

    property int dialogId: -1
    property var dialogArguments: ({})
    property Component screen

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(contentItem.implicitWidth, parent.width - 32) : 0
    padding: 0
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.NoAutoClose
    background: null

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 180 }
        NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 180; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 140 }
    }

    contentItem: Loader {
        focus: true
        sourceComponent: frame.screen
        onLoaded: {
            item.dialogId = frame.dialogId
            item.arguments = frame.dialogArguments
            item.forceActiveFocus()
        }
    }
}
