import QtQuick
import Velmora.Ui

// The visible focus of a control: an accent outline just outside its shape.
Rectangle {
    property Item control
    property real controlRadius: Theme.controlRadius

    anchors.fill: parent
    anchors.margins: -3
    radius: controlRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: control ? control.visualFocus : false
}
