import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmora.Ui

// A full-window modal layer for one dialog of the dialog host.
Popup {
    id: frame

    property int dialogId: -1
    property var dialogArguments: ({})
    property Component screen

    parent: T.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    background: Rectangle { color: Theme.background }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 160 }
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
