import QtQuick
import Velmora.Ui

// A small glowing accent dot of the onboarding emblems.
Item {
    property real dotOpacity: 1

    width: 12
    height: 12
    opacity: Math.max(0, Math.min(1, dotOpacity))

    SoftGlow {
        anchors.fill: dot
        glowRadius: 5
        spread: 0.1
        cornerRadius: dot.radius + glowRadius
        color: Theme.accent
    }
    Rectangle {
        id: dot
        anchors.fill: parent
        radius: width / 2
        color: Theme.accent
    }
}
