import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// The outlined button; `quiet` makes the secondary form ("Later", "Cancel").
Button {
    id: control

    property bool quiet: false

    implicitHeight: 46
    leftPadding: Theme.buttonPaddingX
    rightPadding: Theme.buttonPaddingX
    topPadding: Theme.buttonPaddingY
    bottomPadding: Theme.buttonPaddingY
    font.family: Theme.fontFamily
    font.pixelSize: Theme.buttonTextSize
    font.weight: Font.DemiBold
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.quiet ? Theme.muted : Theme.accent
        opacity: control.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: Theme.controlRadius
        color: control.quiet ? Theme.quietButton : Theme.tint(Theme.accent, control.down ? 0.16 : 0.10)
        border.width: 1
        border.color: control.quiet ? Theme.border : Theme.tint(Theme.accent, 0.20)
        FocusRing { control: control }
    }
}
