import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmora.Ui

// A dialog of the dialog host that is a card in the middle of the window over a
// dimmed screen; it scrolls when the window is lower than the card. Neither Escape
// nor a click outside closes it: the dialog closes itself through the host.
DialogPopup {
    id: frame

    // The dialog's screen, relative to this file.
    property url screen

    anchors.centerIn: frame.parent
    width: frame.parent ? Math.min(frame.contentItem.implicitWidth, frame.parent.width - 32) : 0
    height: frame.parent ? Math.min(frame.contentItem.implicitHeight, frame.parent.height - 32) : 0
    dim: true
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

    contentItem: ScrollingDialogScreen {
        frame: frame
        screen: frame.screen
    }
}
