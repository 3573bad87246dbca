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
    // The dialogs of the app's dialog host.
    property alias dialogLayer: dialogLayer

    anchors.fill: parent
    focus: true

    function replace(file: string, properties: var) {
        stack.replace(file, properties)
    }
    function push(file: string, properties: var) {
        stack.push(file, properties)
    }
    function removeAllAndPush(file: string, properties: var) {
        stack.replace(null, file, properties)
    }
    function pop() {
        stack.pop()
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

    DialogLayer {
        id: dialogLayer
        host: AppContext.dialogs

        DialogEntry {
            kind: DialogHost.Update
            frame: Component {
                DialogFrame { screen: "screens/AppUpdateScreen.qml" }
            }
        }
        DialogEntry {
            kind: DialogHost.SecurityPin
            frame: Component {
                CardDialogFrame { screen: "views/SecurityPinDialog.qml" }
            }
        }
    }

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
