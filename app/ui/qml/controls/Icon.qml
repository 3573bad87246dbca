import QtQuick
import Velmora.Ui
import "Icons.js" as Icons

// One glyph of the bundled Material Icons font, by name.
Text {
    property string name
    property real size: 24

    text: Icons.codepoints[name] || ""
    color: Theme.accent
    font.family: "Material Icons"
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
