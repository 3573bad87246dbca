import QtQuick
import Velmora.Ui

// The offered update, shown full-screen over the splash screen: a card on wide
// windows, a column on narrow ones. A mandatory update cannot be closed.
FocusScope {
    id: screen

    // Set by the dialog host: which dialog this is and the update it shows.
    property int dialogId: -1
    property var arguments: ({})
    readonly property bool wide: width >= 700
    readonly property alias controller: controller

    Accessible.role: Accessible.Dialog
    Accessible.name: controller.title

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }
    // Nothing below the screen can be reached while it is shown.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: function(wheel) { wheel.accepted = true }
    }

    AppUpdateController {
        id: controller
        arguments: screen.arguments
        onCloseRequested: {
            if (screen.dialogId >= 0)
                AppContext.dialogs.close(screen.dialogId)
        }
    }

    Keys.onEscapePressed: controller.later()

    // The layout for the width, made again when the width crosses 700.
    Loader {
        id: layoutLoader
        anchors.fill: parent
        focus: true

        function load() {
            layoutLoader.setSource(screen.wide ? "../views/DesktopUpdateLayout.qml"
                                               : "../views/NarrowUpdateLayout.qml",
                                   { "controller": controller })
        }
    }
    onWideChanged: layoutLoader.load()
    Component.onCompleted: layoutLoader.load()
}
