import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velmora.Ui

// The root view: one window in the dark theme whose screens follow the route
// stack of the navigator, with the dialog layer and the red message bar above.
ApplicationWindow {
    id: window

    objectName: "velmoraApp"
    title: "Velmora VPN"
    width: 1180
    height: 780
    minimumWidth: 420
    minimumHeight: 560
    visible: true
    color: Theme.background
    font.family: Theme.fontFamily

    palette {
        window: Theme.background
        windowText: Theme.white
        base: Theme.background
        text: Theme.white
        button: Theme.surface
        buttonText: Theme.white
        highlight: Theme.accent
        highlightedText: Theme.background
        toolTipBase: Theme.surface
        toolTipText: Theme.white
        placeholderText: Theme.muted
    }

    // The route table. Screens are named by their file (relative to this one), not
    // by type, so that the engine compiles a screen and loads the modules it imports
    // (Qt WebEngine among them) only when it is first shown, not before the splash
    // screen's first frame.
    readonly property var routes: ({
        "/": "screens/SplashScreen.qml",
        "/onboarding": "screens/OnboardingScreen.qml",
        "/login": "screens/LoginScreen.qml",
        "/verify-email": "screens/VerifyEmailScreen.qml",
        "/home": "screens/HomeScreen.qml",
        "/add-proxy": "screens/AddProxyScreen.qml",
        "/marketplace": "screens/MarketplaceScreen.qml"
    })
    // Routes whose screen reads the route argument.
    readonly property var routesWithArgument: ["/verify-email", "/add-proxy", "/marketplace"]
    // Dialog kinds the dialog host may open.
    readonly property var dialogScreens: ({
        "update": "screens/AppUpdateScreen.qml",
        "securityPin": "views/SecurityPinDialog.qml"
    })
    // Dialog kinds shown as a card over the dimmed window instead of full-window.
    readonly property var cardDialogs: ["securityPin"]
    property var openDialogs: ({})
    // The dialog screens and frames compiled so far, by file.
    property var compiledComponents: ({})
    // The home screen, compiled in the background while the splash screen shows, so
    // that the switch to it does not stall its fade.
    property Component preparedHome: null

    function routeProperties(name, argument) {
        return routesWithArgument.indexOf(name) >= 0 ? { "routeArgument": argument } : {}
    }

    // Compiles `file` the first time it is asked for. The window owns the components it
    // makes: a component only JavaScript refers to may be collected, and with it the
    // screens made from it.
    function compiledComponent(file) {
        if (!compiledComponents[file])
            compiledComponents[file] = Qt.createComponent(file, Component.PreferSynchronous, window)
        return compiledComponents[file]
    }
    function dialogComponent(kind) {
        return dialogScreens[kind] ? compiledComponent(dialogScreens[kind]) : null
    }
    // The frames dialogs are shown in, compiled with the first dialog of their kind.
    function frameComponent(kind) {
        return compiledComponent(cardDialogs.indexOf(kind) >= 0 ? "CardDialogFrame.qml" : "DialogFrame.qml")
    }

    Connections {
        target: window
        enabled: window.preparedHome === null
        function onFrameSwapped() {
            window.preparedHome = Qt.createComponent(window.routes["/home"], Component.Asynchronous, window)
        }
    }

    StackView {
        id: stack
        objectName: "routeStack"
        anchors.fill: parent
        focus: true
        initialItem: window.routes[AppContext.navigator.currentRoute]

        replaceEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220 }
        }
        replaceExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 180 }
        }
    }

    Connections {
        target: AppContext.navigator
        function onReplaced(name, argument) {
            stack.replace(window.routes[name], window.routeProperties(name, argument))
        }
        function onPushed(name, argument) {
            stack.push(window.routes[name], window.routeProperties(name, argument))
        }
        function onRemovedAllAndPushed(name, argument) {
            stack.replace(null, window.routes[name], window.routeProperties(name, argument))
        }
        function onPopped() {
            stack.pop()
        }
    }

    Connections {
        target: AppContext.dialogs
        function onOpened(id, kind, dialogArguments) {
            const screen = window.dialogComponent(kind)
            if (!screen) {
                AppContext.dialogs.close(id)
                return
            }
            const frame = window.frameComponent(kind).createObject(window, {
                "dialogId": id, "dialogArguments": dialogArguments, "screen": screen })
            window.openDialogs[id] = frame
            frame.open()
        }
        function onClosed(id) {
            const frame = window.openDialogs[id]
            delete window.openDialogs[id]
            if (frame) {
                frame.closed.connect(frame.destroy)
                frame.close()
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
