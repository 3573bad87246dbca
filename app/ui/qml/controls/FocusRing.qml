import QtQuick
import QtQuick.Templates as T
import Velmora.Ui

// The visible focus of a control: an accent outline just outside its shape. It
// shows for focus that came from the keyboard, not for a click.
Rectangle {
    property T.Control control
    property real controlRadius: Theme.controlRadius

    anchors.fill: parent
    anchors.margins: -3
    radius: controlRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: control ? control.visualFocus : false
}
