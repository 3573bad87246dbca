import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// Chrome's WebRTC leak protection: the explanation and the switch, whose
// subtitle follows the residential holder's value. Where the host cannot apply
// the protection, the switch is off and disabled and the subtitle says why; the
// stored choice stays as it is.
Column {
    id: block

    property SettingsController controller
    readonly property bool available: controller ? controller.webRtcAvailable : false
    readonly property bool protectionOn: available && controller.webRtcProtection
    readonly property string subtitle: controller ? controller.webRtcSubtitle : ""

    spacing: 10

    function flip() {
        if (!toggle.enabled)
            return
        toggle.toggle()
        toggle.toggled()
    }

    Text {
        text: "Browser privacy"
        color: Theme.white
        font.family: Theme.fontFamily
        font.pixelSize: 16
        font.weight: Font.Bold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        width: parent.width
        text: "Prevent Chrome WebRTC traffic from bypassing the selected proxy. Restart Chrome after changing this setting."
        color: Theme.muted
        font.family: Theme.fontFamily
        font.pixelSize: 13
        lineHeight: 1.2
        wrapMode: Text.WordWrap
    }
    Item {
        width: parent.width
        height: Math.max(texts.implicitHeight, toggle.implicitHeight) + 8

        Column {
            id: texts
            anchors.left: parent.left
            anchors.right: toggle.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                width: parent.width
                text: "WebRTC leak protection"
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "webRtcSubtitle"
                width: parent.width
                text: block.subtitle
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 12
                // A narrow window breaks a long word rather than run it under the switch.
                wrapMode: Text.Wrap
            }
        }

        // The macOS switch: a green track with a white knob that slides.
        Switch {
            id: toggle
            objectName: "webRtcSwitch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            checked: block.protectionOn
            enabled: block.available
            focusPolicy: Qt.StrongFocus
            Accessible.name: "WebRTC leak protection"
            Accessible.description: block.subtitle
            implicitWidth: 40
            implicitHeight: 24
            // Space flips a switch by itself; Enter and Return do the same here.
            Keys.onReturnPressed: block.flip()
            Keys.onEnterPressed: block.flip()
            onToggled: {
                block.controller.setWebRtcProtection(checked)
                // The holder's value stays the source of the switch's position.
                checked = Qt.binding(() => block.protectionOn)
            }
            padding: 0
            indicator: Rectangle {
                x: 0
                y: 0
                implicitWidth: 40
                implicitHeight: 24
                radius: height / 2
                opacity: toggle.enabled ? 1 : 0.4
                color: toggle.checked ? Theme.accent : Theme.dimGrey
                Behavior on color { ColorAnimation { duration: 150 } }
                Rectangle {
                    x: toggle.checked ? parent.width - width - 2 : 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    radius: 10
                    color: Theme.white
                    Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
                }
                FocusRing { control: toggle; controlRadius: parent.radius }
            }
            contentItem: Item {}
        }
    }
}
