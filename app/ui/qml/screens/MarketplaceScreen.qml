import QtQuick
import QtWebEngine
import Velmora.Ui

// The website's marketplace inside the app, signed in through a one-time link
// when the route brings one.
FocusScope {
    id: screen

    property var routeArgument: ({})

    Accessible.role: Accessible.Pane
    Accessible.name: "Velmora Marketplace"

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    MarketplaceController {
        id: controller
        routeArgument: screen.routeArgument
    }

    function leave() {
        if (!AppContext.navigator.pop())
            AppContext.navigator.replace("/home")
    }

    Keys.onEscapePressed: screen.leave()

    TopBar {
        id: bar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        title: "Velmora Marketplace"
        leading: IconButton {
            objectName: "closeMarketplaceButton"
            iconName: "close"
            label: "Close"
            Accessible.name: "Close the marketplace"
            onClicked: screen.leave()
        }
        IconButton {
            objectName: "reloadMarketplaceButton"
            iconName: "refresh"
            label: "Reload"
            Accessible.name: "Reload the marketplace"
            onClicked: web.reload()
        }
    }

    WebEngineView {
        id: web
        objectName: "marketplaceWebView"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        backgroundColor: Theme.background
        focus: true
        Accessible.name: "Marketplace page"
        // A profile of its own that keeps nothing on disk: every visit starts without
        // cookies, and none outlive it.
        profile: WebEngineProfile {
            offTheRecord: true
        }
        settings.javascriptEnabled: true
        settings.javascriptCanOpenWindows: true
        settings.localStorageEnabled: true

        onLoadingChanged: function(info) {
            if (info.status === WebEngineView.LoadStartedStatus) {
                controller.loadStarted()
                return
            }
            controller.loadFinished()
            if (info.status === WebEngineView.LoadFailedStatus)
                controller.loadFailed(info.errorString)
        }
        // The page's console lines name its address, which may hold a sign-in token.
        onJavaScriptConsoleMessage: function(level, message, lineNumber, sourceId) {}

        Component.onCompleted: web.url = controller.address
    }

    Spinner {
        objectName: "marketplaceSpinner"
        anchors.centerIn: web
        width: 40
        height: 40
        visible: controller.loading
    }
}
