import QtQuick
import Velmora.Ui

// Loads a dialog's screen into its frame and hands the screen its dialog's id and
// arguments; the screen takes the focus.
Loader {
    id: loader

    required property DialogPopup frame

    focus: true

    onLoaded: {
        loader.item.dialogId = loader.frame.dialogId
        loader.item.arguments = loader.frame.dialogArguments
        loader.item.forceActiveFocus()
    }
}
