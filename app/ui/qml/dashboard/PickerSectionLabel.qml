import QtQuick
import Velmora.Ui

// A section caption of the location picker, in capitals.
Text {
    property string label

    text: label.toUpperCase()
    color: Theme.muted
    font.family: Theme.fontFamily
    font.pixelSize: 11
    font.weight: Font.Bold
    font.letterSpacing: 1.2
    verticalAlignment: Text.AlignBottom
    bottomPadding: 6
    Accessible.role: Accessible.Heading
    Accessible.name: label
}
