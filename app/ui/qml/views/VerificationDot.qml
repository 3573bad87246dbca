import QtQuick
import Velmora.Ui

// The glowing dot that runs round the verification emblem's ring.
Item {
    width: 11
    height: 11

    SoftGlow {
        anchors.fill: dot
        glowRadius: 9
        spread: 0.2
        cornerRadius: dot.radius + glowRadius
        color: Theme.tint(Theme.accent, 0.55)
    }
    Rectangle {
        id: dot
        anchors.fill: parent
        radius: width / 2
        color: Theme.accent
    }
}
