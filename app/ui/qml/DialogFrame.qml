import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// A full-window layer for one dialog of the dialog host, made from a screen file
// the first time it is shown.
DialogPopup {
    id: frame

    // The dialog's screen, relative to this file.
    property url screen

    x: 0
    y: 0
    width: frame.parent ? frame.parent.width : 0
    height: frame.parent ? frame.parent.height : 0
    closePolicy: Popup.NoAutoClose
    background: Rectangle { color: Theme.background }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 160 }
    }

    contentItem: DialogScreenLoader {
        frame: frame
        source: frame.screen
    }
}
