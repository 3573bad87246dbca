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

    // The screen of the route the app starts at, shown on its own until the shell
    // takes it over.
    readonly property Navigator navigator: AppContext.navigator
    property Item firstScreen: null
    property Item shell: null
    // Compiled in the background once the first frame is on screen, like the home
    // screen, so that neither stalls the splash screen's animation.
    property Component shellComponent: null
    property Component preparedHome: null

    // Made once, as the window is; a binding would make a new one for every route.
    Component.onCompleted: {
        const screen = Qt.createComponent(window.navigator.screenOf(window.navigator.currentRoute),
                                          Component.PreferSynchronous, window)
            .createObject(window.contentItem)
        screen.width = Qt.binding(() => window.width)
        screen.height = Qt.binding(() => window.height)
        firstScreen = screen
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
            window.preparedHome = Qt.createComponent(window.navigator.screenOf("/home"), Component.Asynchronous, window)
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
        function onReplaced(name: string, argument: var) {
            window.routeShell()?.replace(window.navigator.screenOf(name),
                                         window.navigator.screenProperties(name, argument))
        }
        function onPushed(name: string, argument: var) {
            window.routeShell()?.push(window.navigator.screenOf(name), window.navigator.screenProperties(name, argument))
        }
        function onRemovedAllAndPushed(name: string, argument: var) {
            window.routeShell()?.removeAllAndPush(window.navigator.screenOf(name),
                                                  window.navigator.screenProperties(name, argument))
        }
        function onPopped() {
            window.routeShell()?.pop()
        }
    }

    // A dialog asked for before the shell is made: the shell's dialog layer was not
    // there to hear it, so it is handed over.
    Connections {
        target: AppContext.dialogs
        function onOpened(id: int, kind: int, dialogArguments: var) {
            if (!window.shell)
                window.routeShell()?.dialogLayer.open(id, kind, dialogArguments)
        }
    }
}
