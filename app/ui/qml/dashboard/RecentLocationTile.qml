import QtQuick
import QtQuick.Layouts
import Velmora.Ui

// One recent connection for a one-tap reconnect.
Rectangle {
    id: tile

    property string countryCode
    property string countryName
    property string subtitle

    signal activated()

    width: 224
    height: 72
    radius: 14
    color: Theme.surface
    border.width: 1
    border.color: tap.containsMouse && tile.enabled ? Theme.tint(Theme.accent, 0.4) : Theme.border
    Accessible.role: Accessible.Button
    Accessible.name: countryName + ", " + subtitle

    MouseArea {
        id: tap
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: tile.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (tile.enabled) tile.activated()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 10
        Flag { countryCode: tile.countryCode; opacity: tile.enabled ? 1 : 0.5 }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: tile.countryName
                color: tile.enabled ? Theme.white : Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Text {
                Layout.fillWidth: true
                text: tile.subtitle
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
    }
}
