import QtQuick
import QtQuick.Shapes as S
import Velmora.Ui

// The residential connection's state at a glance: a disc with an icon that
// glows in the accent while connected, breathes with the orbit around it while
// connecting, and turns amber while paused.
Item {
    id: indicator

    // The pulse clock, 0 to 1 once per period.
    property real pulse: 0
    property bool connected: false
    property bool busy: false
    property bool paused: false

    readonly property real wave: (Math.sin(2 * Math.PI * pulse) + 1) / 2
    readonly property bool active: connected || busy
    readonly property color accent: paused ? StatusColors.amber : StatusColors.mint
    readonly property string iconName: paused ? "pause"
                                       : busy ? "shield"
                                       : connected ? "shield" : "power_settings_new"

    width: 126
    height: 126
    implicitWidth: 126
    implicitHeight: 126
    Accessible.role: Accessible.Indicator
    Accessible.name: paused ? "Paused" : busy ? "Connecting" : connected ? "Connected" : "Offline"

    ConnectingOrbitPainter {
        objectName: "connectingOrbit"
        anchors.fill: parent
        visible: indicator.busy
        progress: indicator.pulse
    }

    // The glow: the accent around the disc, fading out over glowRadius. Drawn as
    // a shape's gradient, which needs no effect layer.
    S.Shape {
        id: glow
        readonly property real glowRadius: indicator.busy ? (26 + 8 * indicator.wave) / 2 : 13
        readonly property real radius: disc.radius + glowRadius
        readonly property color tone:
            Theme.tint(indicator.accent, indicator.busy ? 0.12 + 0.08 * indicator.wave : 0.16)
        visible: indicator.active
        anchors.centerIn: parent
        width: 2 * radius
        height: 2 * radius
        S.ShapePath {
            strokeWidth: 0
            strokeColor: "transparent"
            fillGradient: S.RadialGradient {
                centerX: glow.radius
                centerY: glow.radius
                centerRadius: glow.radius
                focalX: centerX
                focalY: centerY
                GradientStop { position: 0; color: glow.tone }
                GradientStop { position: disc.radius / glow.radius; color: glow.tone }
                GradientStop { position: 1; color: "transparent" }
            }
            PathAngleArc {
                centerX: glow.radius
                centerY: glow.radius
                radiusX: glow.radius
                radiusY: glow.radius
                startAngle: 0
                sweepAngle: 360
            }
        }
    }

    Rectangle {
        id: disc
        objectName: "indicatorDisc"
        anchors.centerIn: parent
        // Eases between the resting size and the breathing one, both ways.
        property real breathing: indicator.busy ? 1 : 0
        Behavior on breathing {
            NumberAnimation { duration: 220; easing.type: Easing.OutCubic }
        }
        width: 102 + (92 + 3 * indicator.wave - 102) * breathing
        height: width
        radius: width / 2
        color: indicator.active ? "transparent" : Theme.background
        border.width: 1
        border.color: indicator.active ? Theme.tint(indicator.accent, 0.42) : Theme.border

        S.Shape {
            anchors.fill: parent
            visible: indicator.active
            S.ShapePath {
                strokeWidth: 0
                strokeColor: "transparent"
                fillGradient: S.RadialGradient {
                    centerX: disc.width / 2
                    centerY: disc.height / 2
                    centerRadius: disc.width / 2
                    focalX: centerX
                    focalY: centerY
                    GradientStop { position: 0; color: Theme.tint(indicator.accent, 0.2) }
                    GradientStop { position: 1; color: Theme.tint(indicator.accent, 0.07) }
                }
                PathAngleArc {
                    centerX: disc.width / 2
                    centerY: disc.height / 2
                    radiusX: disc.width / 2 - 1
                    radiusY: disc.height / 2 - 1
                    startAngle: 0
                    sweepAngle: 360
                }
            }
        }

        Icon {
            objectName: "indicatorIcon"
            anchors.centerIn: parent
            name: indicator.iconName
            size: indicator.busy ? 38 : 44
            // Connecting draws the shield's outline only.
            color: indicator.busy && !indicator.paused ? "transparent"
                   : indicator.active ? indicator.accent : StatusColors.grey
            style: indicator.busy && !indicator.paused ? Text.Outline : Text.Normal
            styleColor: indicator.accent
        }
    }

    Rectangle {
        objectName: "securingBadge"
        visible: indicator.busy
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        width: badgeText.implicitWidth + 14
        height: badgeText.implicitHeight + 6
        radius: height / 2
        color: Theme.background
        border.width: 1
        border.color: Theme.tint(StatusColors.mint, 0.42)
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: "SECURING"
            color: StatusColors.mint
            font.family: Theme.fontFamily
            font.pixelSize: 9
            font.weight: Font.ExtraBold
            font.letterSpacing: 1
        }
    }
}
