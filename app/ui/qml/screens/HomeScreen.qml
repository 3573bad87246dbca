import QtQuick
import Velmora.Ui

// The main window after start-up: the sidebar with the sections, the top bar
// and the shown section. Its controller is the app's clock while it is shown.
Rectangle {
    id: screen

    readonly property alias controller: controller

    color: Theme.background

    HomeController {
        id: controller
    }

    MacDesktopHome {
        anchors.fill: parent
        controller: controller
    }

    Component.onCompleted: controller.setUp()

    // The start sequence waits until the first frame is on screen.
    FrameWatch {
        window: screen.Window.window
        onShown: controller.firstFrameShown()
    }
}
