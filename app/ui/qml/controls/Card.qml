import QtQuick
import Velmora.Ui

// The theme's card: surface fill, rounded corners and a thin border, no shadow.
Rectangle {
    color: Theme.surface
    radius: Theme.cardRadius
    border.width: 1
    border.color: Theme.border
}
