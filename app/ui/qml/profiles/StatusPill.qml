import QtQuick
import Velmora.Ui

// A rounded connection-state label: paused before connecting before connected
// before offline. Lit (connected or connecting), its border and text take the
// state's colour; unlit, the border is neutral and the text muted.
Rectangle {
    id: pill

    property bool isConnected: false
    property bool isConnecting: false
    property bool isPaused: false

    readonly property statusPillView look: ProfileTexts.statusPill(isConnected, isConnecting, isPaused)
    readonly property color tone: StatusColors.ofTone(look.tone)
    readonly property string text: look.text

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 10
    radius: height / 2
    color: Theme.tint(tone, 0.10)
    border.width: 1
    border.color: look.lit ? tone : StatusColors.neutral
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        objectName: "statusPillText"
        anchors.centerIn: parent
        text: pill.text
        color: pill.look.lit ? pill.tone : StatusColors.mutedText
        font.family: Theme.fontFamily
        font.pixelSize: 11
        font.weight: Font.ExtraBold
        font.letterSpacing: 1.0
    }
}
