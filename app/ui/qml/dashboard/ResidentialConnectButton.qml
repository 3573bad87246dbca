import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// The residential connect button: a mint-to-cyan gradient while it can connect
// or is connecting, dark and dimmed otherwise. Taps count only while enabled,
// never while busy.
Button {
    id: control

    property bool busy: false
    readonly property bool lit: enabled || busy

    objectName: "residentialConnect"
    implicitHeight: 44
    text: busy ? "Connecting..." : "Connect"
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    readonly property Gradient litGradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: "#70FFD1" }
        GradientStop { position: 1; color: "#00D1FF" }
    }

    // Centred between two stretches, so that the content needs no id (which a
    // deferred content item cannot take).
    contentItem: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Spinner {
            visible: control.busy
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            lineWidth: 2
            color: Theme.background
        }
        Icon {
            visible: !control.busy
            name: "power_settings_new"
            size: 20
            color: control.lit ? Theme.background : Theme.muted
        }
        Text {
            text: control.text
            color: control.lit ? Theme.background : Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.ExtraBold
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        radius: Theme.controlRadius
        color: Theme.surface
        opacity: control.lit ? 1 : 0.6
        border.width: control.lit ? 0 : 1
        border.color: Theme.border
        gradient: control.lit ? control.litGradient : null
        FocusRing { control: control }
    }
}
