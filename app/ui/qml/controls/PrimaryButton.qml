import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// The filled button of primary actions.
Button {
    id: control

    implicitHeight: 46
    leftPadding: Theme.buttonPaddingX
    rightPadding: Theme.buttonPaddingX
    topPadding: Theme.buttonPaddingY
    bottomPadding: Theme.buttonPaddingY
    font.family: Theme.fontFamily
    font.pixelSize: Theme.buttonTextSize
    font.weight: Font.ExtraBold
    font.letterSpacing: 0.5
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: control.text
        font: control.font
        color: Theme.background
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: Theme.controlRadius
        color: Theme.accent
        opacity: !control.enabled ? 0.45 : control.down ? 0.85 : 1
        FocusRing { control: control }
    }
}
