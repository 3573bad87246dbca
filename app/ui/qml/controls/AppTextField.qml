import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// The theme's text field: dark fill, a border that turns accent on focus and
// red on error.
TextField {
    id: control

    property bool hasError: false

    padding: Theme.fieldPadding
    color: Theme.white
    placeholderTextColor: Theme.muted
    selectionColor: Theme.tint(Theme.accent, 0.35)
    selectedTextColor: Theme.white
    font.family: Theme.fontFamily
    font.pixelSize: Theme.hintTextSize
    Accessible.name: placeholderText

    background: Rectangle {
        radius: Theme.controlRadius
        color: Theme.background
        border.width: 1
        border.color: control.hasError ? Theme.error
                                       : control.activeFocus ? Theme.accent : Theme.border
    }
}
