import QtQuick
import Velmora.Ui

// Shows the dialogs of one dialog host: when the host opens a dialog of a kind the
// layer has an entry for, the entry's popup is made and opened; when the host
// closes it, it goes. A kind without an entry is closed at once, so that no flow
// waits for a dialog nobody shows.
Item {
    id: layer

    required property DialogHost host
    default property list<DialogEntry> entries
    // The open popups by dialog id.
    property var openFrames: ({})

    function entryOf(kind: int): DialogEntry {
        for (let index = 0; index < layer.entries.length; ++index) {
            if (layer.entries[index].kind === kind)
                return layer.entries[index]
        }
        return null
    }

    function open(id: int, kind: int, dialogArguments: var) {
        const entry = layer.entryOf(kind)
        if (!entry) {
            layer.host.close(id)
            return
        }
        const frame = entry.frame.createObject(layer, {
            "host": layer.host, "dialogId": id, "dialogArguments": dialogArguments }) as DialogPopup
        layer.openFrames[id] = frame
        frame.open()
    }

    function dismiss(id: int) {
        const frame = layer.openFrames[id]
        delete layer.openFrames[id]
        if (frame)
            frame.close()
    }

    Connections {
        target: layer.host
        function onOpened(id: int, kind: int, dialogArguments: var) {
            layer.open(id, kind, dialogArguments)
        }
        function onClosed(id: int) {
            layer.dismiss(id)
        }
    }
}
