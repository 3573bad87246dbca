import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmora.Ui

// A modal popup for one dialog of a dialog host. It answers its host once: with
// answer(), or with nothing when it closes some other way (Escape, a tap outside,
// the host closing it). The dialog's content names it for screen readers: a popup
// itself is no item that could carry a name.
Popup {
    id: frame

    property DialogHost host
    property int dialogId: -1
    property var dialogArguments: ({})

    function answer(value: var) {
        frame.host.close(frame.dialogId, value)
        frame.close()
    }

    parent: T.Overlay.overlay
    padding: 0
    modal: true
    focus: true

    // A host ignores the close of a dialog it has already answered.
    onClosed: {
        if (frame.host)
            frame.host.close(frame.dialogId)
        frame.destroy()
    }
}
