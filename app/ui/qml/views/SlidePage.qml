import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// One onboarding slide: its emblem, title and body in a centred column that
// scrolls when the window is too low for it.
Flickable {
    id: page

    property int slide: 0
    property string title
    property string body
    property real motion: 0

    contentWidth: width
    contentHeight: Math.max(column.implicitHeight, height - 28)
    // Each slide is a part of its own for a screen reader, named by its title.
    Accessible.role: Accessible.Pane
    Accessible.name: page.title
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    // Only a slide that does not fit takes part in drags; the pager gets the rest.
    interactive: contentHeight > height
    ScrollBar.vertical: AppScrollBar {}

    Column {
        id: column
        width: Math.min(520, page.width - 48)
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(0, (page.contentHeight - implicitHeight) / 2)
        spacing: 0

        AnimatedVisual {
            anchors.horizontalCenter: parent.horizontalCenter
            index: page.slide
            motion: page.motion
        }
        Item { width: 1; height: 30 }
        Text {
            objectName: "slideTitle"
            width: parent.width
            text: page.title
            color: Theme.white
            font.family: Theme.fontFamily
            font.pixelSize: 25
            font.weight: Font.Black
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Item { width: 1; height: 12 }
        Text {
            width: parent.width
            text: page.body
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            lineHeight: 1.55
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
