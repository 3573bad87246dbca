import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// One recent connection for a one-tap reconnect; Enter or Space does it too.
AbstractButton {
    id: tile

    property string countryCode
    property string countryName
    property string subtitle

    signal activated()

    implicitWidth: 224
    implicitHeight: 72
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: countryName + ", " + subtitle
    Accessible.description: "Connect again"

    onClicked: tile.activated()
    Keys.onReturnPressed: tile.clicked()
    Keys.onEnterPressed: tile.clicked()

    background: Rectangle {
        radius: 14
        color: Theme.surface
        border.width: 1
        border.color: tile.hovered && tile.enabled ? Theme.tint(Theme.accent, 0.4) : Theme.border
        FocusRing { control: tile; controlRadius: 14 }
    }

    contentItem: Item {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 10
            Flag { countryCode: tile.countryCode; opacity: tile.enabled ? 1 : 0.5 }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 60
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
}
