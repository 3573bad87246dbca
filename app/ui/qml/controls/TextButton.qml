import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// A borderless text action in the muted colour, such as "Back".
Button {
    id: control

    implicitHeight: 40
    flat: true
    font.family: Theme.fontFamily
    font.pixelSize: 14
    font.weight: Font.DemiBold
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.hovered ? Theme.white : Theme.muted
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: Theme.controlRadius
        color: "transparent"
        FocusRing { control: control }
    }
}
