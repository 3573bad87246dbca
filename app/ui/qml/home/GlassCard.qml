pragma ComponentBehavior: Bound
import QtQuick
import Velmora.Ui

// The card container: its content with the given inner padding on a dark
// rounded panel with a thin border and a soft shadow below.
Item {
    id: card

    property real padding: 20
    default property alias content: inner.data

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    // A soft shadow below the panel: rings of fading black, each a little wider
    // and lower than the one before.
    Repeater {
        model: 4
        delegate: Rectangle {
            required property int index
            readonly property real spread: 3 * (index + 1)
            x: -spread
            y: 4 + index * 2 - spread
            width: card.width + 2 * spread
            height: card.height + 2 * spread
            radius: 18 + spread
            color: Qt.rgba(0, 0, 0, 0.16 - index * 0.035)
        }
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
