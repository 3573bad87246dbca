import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmora.Ui

// What the window shows once its first screen is up: the route stack, the dialog
// layer and the red message bar. It lives in a file of its own so that Qt Quick
// Controls are loaded after the first frame rather than before it.
FocusScope {
    id: shell

    // The screen the window showed first; it becomes the bottom of the stack.
    required property Item firstScreen

    // The dialog kinds the dialog host may open.
    readonly property var dialogScreens: ({
        "update": "screens/AppUpdateScreen.qml",
        "securityPin": "views/SecurityPinDialog.qml"
    })
    // Dialog kinds shown as a card over the dimmed window instead of full-window.
    readonly property var cardDialogs: ["securityPin"]
    property var openDialogs: ({})
    // The dialog screens and frames compiled so far, by file.
    property var compiledComponents: ({})

    anchors.fill: parent
    focus: true

    function replace(file, properties) {
        stack.replace(file, properties)
    }
    function push(file, properties) {
        stack.push(file, properties)
    }
    function removeAllAndPush(file, properties) {
        stack.replace(null, file, properties)
    }
    function pop() {
        stack.pop()
    }

    // Compiles `file` the first time it is asked for. The shell owns the components it
    // makes: a component only JavaScript refers to may be collected, and with it the
    // screens made from it.
    function compiledComponent(file) {
        if (!compiledComponents[file])
            compiledComponents[file] = Qt.createComponent(file, Component.PreferSynchronous, shell)
        return compiledComponents[file]
    }
    function dialogComponent(kind) {
        return dialogScreens[kind] ? compiledComponent(dialogScreens[kind]) : null
    }
    // The frames dialogs are shown in, compiled with the first dialog of their kind.
    function frameComponent(kind) {
        return compiledComponent(cardDialogs.indexOf(kind) >= 0 ? "CardDialogFrame.qml" : "DialogFrame.qml")
    }

    function openDialog(id, kind, dialogArguments) {
        const screen = dialogComponent(kind)
        if (!screen) {
            AppContext.dialogs.close(id)
            return
        }
        const frame = frameComponent(kind).createObject(shell.Window.window, {
            "dialogId": id, "dialogArguments": dialogArguments, "screen": screen })
        openDialogs[id] = frame
        frame.open()
    }
    function closeDialog(id) {
        const frame = openDialogs[id]
        delete openDialogs[id]
        if (frame) {
            frame.closed.connect(frame.destroy)
            frame.close()
        }
    }

    StackView {
        id: stack
        objectName: "routeStack"
        anchors.fill: parent
        focus: true
        initialItem: shell.firstScreen

        replaceEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220 }
        }
        replaceExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 180 }
        }
    }

    // The stack did not make the first screen, so it would only hide it when it goes.
    Component.onCompleted: firstScreen.StackView.removed.connect(firstScreen.destroy)

    MessageBar {
        objectName: "messageBar"
        parent: T.Overlay.overlay
        z: 1000
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        text: AppContext.messageBarText
        isError: AppContext.messageBarIsError
    }
}
