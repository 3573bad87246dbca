import QtQuick
import Qt5Compat.GraphicalEffects
import Velmora.Ui

// The card container: its content with the given inner padding on a dark
// rounded panel with a thin border and a soft shadow below.
Item {
    id: card

    property real padding: 20
    default property alias content: inner.data

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    RectangularGlow {
        anchors.fill: panel
        anchors.topMargin: 8
        anchors.bottomMargin: -6
        glowRadius: 14
        spread: 0.05
        cornerRadius: panel.radius + glowRadius
        color: Qt.rgba(0, 0, 0, 0.45)
    }
    Rectangle {
        id: panel
        anchors.fill: parent
        radius: 18
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }
    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: card.padding
    }
}
