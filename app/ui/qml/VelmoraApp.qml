import QtQuick
import Velmora.Ui

// The root view: one window in the dark theme whose screens follow the route stack
// of the navigator. The first screen is drawn before Qt Quick Controls are loaded;
// the route stack, the dialog layer and the message bar (RouteShell) take over from
// the window right after the first frame.
Window {
    id: window

    objectName: "velmoraApp"
    title: "Velmora VPN"
    width: 1180
    height: 780
    minimumWidth: 420
    minimumHeight: 560
    visible: true
    color: Theme.background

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

    // The screen of the route the app starts at, shown on its own until the shell
    // takes it over.
    property Item firstScreen: null
    property Item shell: null
    // Compiled in the background once the first frame is on screen, like the home
    // screen, so that neither stalls the splash screen's animation.
    property Component shellComponent: null
    property Component preparedHome: null

    // Made once, as the window is; a binding would make a new one for every route.
    Component.onCompleted: {
        const screen = Qt.createComponent(routes[AppContext.navigator.currentRoute], Component.PreferSynchronous, window)
            .createObject(window.contentItem)
        screen.width = Qt.binding(() => window.width)
        screen.height = Qt.binding(() => window.height)
        firstScreen = screen
    }

    function routeProperties(name, argument) {
        return routesWithArgument.indexOf(name) >= 0 ? { "routeArgument": argument } : {}
    }

    // The shell, made at once if a route or dialog is asked for before the background
    // compilation is done.
    function routeShell() {
        if (shell)
            return shell
        if (!shellComponent || shellComponent.status !== Component.Ready)
            shellComponent = Qt.createComponent("RouteShell.qml", Component.PreferSynchronous, window)
        if (shellComponent.status !== Component.Ready) {
            console.error("The window cannot show its screens:", shellComponent.errorString())
            Qt.exit(1)
            return null
        }
        shell = shellComponent.createObject(window.contentItem, { "firstScreen": firstScreen })
        return shell
    }

    FrameWatch {
        window: window
        onShown: {
            window.shellComponent = Qt.createComponent("RouteShell.qml", Component.Asynchronous, window)
            window.preparedHome = Qt.createComponent(window.routes["/home"], Component.Asynchronous, window)
        }
    }

    // A popup that closes hands the focus back to the window's bare content item; the
    // screen on top of the stack takes it from there, with the field it had focused.
    onActiveFocusItemChanged: {
        if (activeFocusItem === contentItem && shell)
            shell.forceActiveFocus()
    }

    Connections {
        target: window.shellComponent
        function onStatusChanged() {
            if (window.shellComponent.status === Component.Ready)
                window.routeShell()
        }
    }

    Connections {
        target: AppContext.navigator
        function onReplaced(name, argument) {
            window.routeShell()?.replace(window.routes[name], window.routeProperties(name, argument))
        }
        function onPushed(name, argument) {
            window.routeShell()?.push(window.routes[name], window.routeProperties(name, argument))
        }
        function onRemovedAllAndPushed(name, argument) {
            window.routeShell()?.removeAllAndPush(window.routes[name], window.routeProperties(name, argument))
        }
        function onPopped() {
            window.routeShell()?.pop()
        }
    }

    Connections {
        target: AppContext.dialogs
        function onOpened(id, kind, dialogArguments) {
            window.routeShell()?.openDialog(id, kind, dialogArguments)
        }
        function onClosed(id) {
            window.routeShell()?.closeDialog(id)
        }
    }
}
