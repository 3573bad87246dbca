import QtQuick
import Velmora.Ui

// The animated emblem of one onboarding slide. `motion` is the shared clock
// value v in 0..1; x is a smooth wave between 0 and 1 with one period a cycle.
Item {
    id: visual

    property int index: 0
    property real motion: 0
    readonly property real wave: (Math.sin(2 * Math.PI * motion) + 1) / 2

    width: 174
    height: 174
    Accessible.ignored: true

    // 0: the main logo; a dot circles the centre once a cycle.
    Item {
        anchors.fill: parent
        visible: visual.index === 0
        EmblemFrame {
            anchors.centerIn: parent
            scale: 0.98 + 0.03 * visual.wave
            Image {
                anchors.fill: parent
                anchors.margins: 25
                source: "qrc:/assets/images/mainlogo.png"
                sourceSize.width: 152
                sourceSize.height: 152
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
        }
        Item {
            anchors.fill: parent
            rotation: 360 * visual.motion
            MotionDot {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 7
            }
        }
    }

    // 1: a shield with a scan line sweeping over it.
    EmblemFrame {
        anchors.centerIn: parent
        visible: visual.index === 1
        scale: 0.98 + 0.035 * visual.wave
        Icon {
            anchors.centerIn: parent
            name: "shield"
            size: 63
        }
        Item {
            width: 66
            height: 2
            anchors.centerIn: parent
            anchors.verticalCenterOffset: 44 * visual.motion - 22
            SoftGlow {
                anchors.fill: line
                glowRadius: 4
                spread: 0.2
                cornerRadius: glowRadius + 1
                color: Theme.tint(Theme.secondary, 0.8)
            }
            Rectangle {
                id: line
                anchors.fill: parent
                radius: 1
                color: Theme.tint(Theme.secondary, 0.8)
            }
        }
    }

    // 2: a slowly turning globe with three pulsing dots around it.
    Item {
        anchors.fill: parent
        visible: visual.index === 2
        EmblemFrame {
            anchors.centerIn: parent
            Icon {
                anchors.centerIn: parent
                name: "public"
                size: 63
                rotation: 180 * visual.motion / 5
            }
        }
        MotionDot {
            anchors.top: parent.top
            anchors.topMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 25
            dotOpacity: 0.5 + visual.wave / 2
        }
        MotionDot {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 40
            dotOpacity: 1 - visual.wave / 2
        }
        MotionDot {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 28
            dotOpacity: 0.6 + 0.4 * visual.wave
        }
    }

    // 3 and above: a person with a check badge that swells and settles.
    Item {
        anchors.fill: parent
        visible: visual.index >= 3
        EmblemFrame {
            anchors.centerIn: parent
            scale: 0.98 + 0.025 * visual.wave
            Icon {
                anchors.centerIn: parent
                name: "person"
                size: 59
            }
        }
        Rectangle {
            anchors.right: parent.right
            anchors.rightMargin: 22
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 25
            width: 28
            height: 28
            radius: 14
            color: Theme.accent
            scale: 0.9 + 0.16 * visual.wave
            Icon {
                anchors.centerIn: parent
                name: "check"
                size: 18
                color: Theme.background
            }
        }
    }
}
