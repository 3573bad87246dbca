import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// A dialog's screen in a scrolling area: as large as the screen wants to be, and
// scrolled (following the keyboard focus) when the window is smaller.
Flickable {
    id: area

    required property DialogPopup frame
    property url screen

    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight
    contentWidth: area.width
    contentHeight: loader.height
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: AppScrollBar {}

    DialogScreenLoader {
        id: loader
        frame: area.frame
        width: area.width
        height: Math.max(loader.implicitHeight, area.height)
        source: area.screen
    }

    FocusFollower { flickable: area }
}
