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

    // The route table.
    readonly property var routes: ({
        "/": splashScreen,
        "/onboarding": onboardingScreen,
        "/login": loginScreen,
        "/verify-email": verifyEmailScreen,
        "/home": homeScreen,
        "/add-proxy": addProxyScreen,
        "/marketplace": marketplaceScreen
    })
    // Routes whose screen reads the route argument.
    readonly property var routesWithArgument: ["/verify-email", "/add-proxy", "/marketplace"]
    // Dialog kinds the dialog host may open.
    readonly property var dialogScreens: ({ "update": appUpdateScreen, "securityPin": securityPinDialog })
    // Dialog kinds shown as a card over the dimmed window instead of full-window.
    readonly property var cardDialogs: ["securityPin"]
    property var openDialogs: ({})

    function routeProperties(name, argument) {
        return routesWithArgument.indexOf(name) >= 0 ? { "routeArgument": argument } : {}
    }

    Component { id: splashScreen; SplashScreen {} }
    Component { id: onboardingScreen; OnboardingScreen {} }
    Component { id: loginScreen; LoginScreen {} }
    Component { id: verifyEmailScreen; VerifyEmailScreen {} }
    Component { id: homeScreen; HomeScreen {} }
    Component { id: addProxyScreen; AddProxyScreen {} }
    Component { id: marketplaceScreen; MarketplaceScreen {} }
    Component { id: appUpdateScreen; AppUpdateScreen {} }
    Component { id: dialogFrame; DialogFrame {} }
    Component { id: securityPinDialog; SecurityPinDialog {} }
    Component { id: cardDialogFrame; CardDialogFrame {} }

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
            const screen = window.dialogScreens[kind]
            if (!screen) {
                AppContext.dialogs.close(id)
                return
            }
            const frameComponent = window.cardDialogs.indexOf(kind) >= 0 ? cardDialogFrame : dialogFrame
            const frame = frameComponent.createObject(window, {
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
