import QtQuick
import QtQuick.Shapes
import Velmora.Ui

// The cover shown while a sign-in runs: the turning emblem with its scan line,
// "Login Verifying.." and the line under it. It takes every click and key, so
// nothing below can be used meanwhile.
Rectangle {
    id: overlay

    // The clock, 0 to 1 in each 1800 ms cycle, running while shown.
    property real clock
    readonly property real angle: 2 * Math.PI * clock
    readonly property real ringRotation: 360 * clock
    readonly property real badgeScale: 0.98 + 0.04 * (Math.sin(angle) + 1) / 2
    readonly property real scanOffset: 76 * clock - 38

    color: Theme.tint(Theme.background, 0.96)
    Accessible.role: Accessible.Dialog
    Accessible.name: "Login Verifying.."
    Accessible.description: "Checking your Velmora credentials."
    Accessible.focusable: true

    NumberAnimation on clock {
        from: 0
        to: 1
        duration: 1800
        loops: Animation.Infinite
        running: OnScreen.shown(overlay)
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: function(wheel) { wheel.accepted = true }
    }
    Keys.onPressed: function(event) { event.accepted = true }

    Column {
        anchors.centerIn: parent
        spacing: 0

        Item {
            id: emblem
            objectName: "verificationEmblem"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 142
            height: 142

            Item {
                objectName: "verificationRing"
                anchors.centerIn: parent
                width: 132
                height: 132
                rotation: overlay.ringRotation
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.tint(Theme.accent, 0.16)
                }
                VerificationDot {
                    x: (parent.width - width) / 2
                    y: 1 - height / 2
                }
            }

            Item {
                objectName: "verificationBadge"
                anchors.centerIn: parent
                width: 96
                height: 96
                scale: overlay.badgeScale

                SoftGlow {
                    anchors.fill: badge
                    glowRadius: 12
                    spread: 0.1
                    cornerRadius: badge.radius + glowRadius
                    color: Theme.tint(Theme.accent, 0.14)
                }
                Rectangle {
                    id: badge
                    anchors.fill: parent
                    radius: width / 2
                    color: Theme.tint(Theme.accent, 0.08)
                    border.width: 1
                    border.color: Theme.tint(Theme.accent, 0.32)
                }
                // The outlined shield, 52 across.
                Shape {
                    anchors.centerIn: parent
                    width: 52
                    height: 52
                    layer.enabled: true
                    layer.samples: 4
                    ShapePath {
                        strokeColor: Theme.accent
                        strokeWidth: 3
                        fillColor: "transparent"
                        joinStyle: ShapePath.RoundJoin
                        PathSvg {
                            path: "M 26 4.3 L 8.7 11.3 L 8.7 23.8 C 8.7 34.7 16 44.2 26 47.2 "
                                  + "C 36 44.2 43.3 34.7 43.3 23.8 L 43.3 11.3 Z"
                        }
                    }
                }
                Icon {
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: 7
                    name: "lock"
                    size: 22
                    color: Theme.accent
                }
            }

            Item {
                objectName: "verificationScanLine"
                anchors.centerIn: parent
                anchors.verticalCenterOffset: overlay.scanOffset
                width: 72
                height: 2
                SoftGlow {
                    anchors.fill: parent
                    glowRadius: 8
                    spread: 0.15
                    cornerRadius: glowRadius + 1
                    color: Theme.tint(Theme.secondary, 0.6)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 1
                    color: Theme.secondary
                }
            }
        }

        Item { width: 1; height: 24 }

        Text {
            objectName: "verificationHeading"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Login Verifying.."
            color: Theme.white
            font.family: Theme.fontFamily
            font.pixelSize: 22
            font.weight: Font.ExtraBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Item { width: 1; height: 9 }

        Text {
            objectName: "verificationLine"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Checking your Velmora credentials."
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
