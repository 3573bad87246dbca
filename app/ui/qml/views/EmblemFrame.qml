import QtQuick
import Velmora.Ui

// The glowing round frame an onboarding emblem sits in, scaled about its centre.
Item {
    id: frame

    default property alias content: holder.data

    width: 126
    height: 126

    SoftGlow {
        anchors.fill: circle
        glowRadius: 13
        spread: 0.2
        cornerRadius: circle.radius + glowRadius
        color: Theme.tint(Theme.accent, 0.12)
    }
    Rectangle {
        id: circle
        anchors.fill: parent
        radius: width / 2
        color: Theme.tint(Theme.accent, 0.08)
        border.width: 1
        border.color: Theme.tint(Theme.accent, 0.25)
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
