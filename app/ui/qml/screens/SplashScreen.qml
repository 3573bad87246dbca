import QtQuick
import Velmora.Ui

// The first screen of every run: the breathing logo while the session, the
// location catalogue and the update check are taken care of.
Rectangle {
    id: screen

    color: Theme.background
    Accessible.role: Accessible.Pane
    Accessible.name: "Velmora VPN"

    SplashController {
        id: controller
    }

    Column {
        anchors.centerIn: parent
        spacing: 18

        VelmoraLoadingAnimation {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 148
            cached: false
        }
        Text {
            objectName: "splashText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Loading proxy locations..."
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Bold
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // The work starts once the first frame is on screen: it would only hold that
    // frame back, and the splash shows for a minimum time anyway.
    FrameWatch {
        window: screen.Window.window
        onShown: controller.start()
    }
}
