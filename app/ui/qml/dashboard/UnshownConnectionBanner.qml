import QtQuick
import QtQuick.Layouts
import Velmora.Ui

// A connection that this computer's proxy settings still use while no panel shows it
// (signed out, another account, revoked access, a deleted profile, a lease no longer
// listed): what it is, where it exits, and a button that ends it.
Rectangle {
    id: banner

    property string kind
    property string place
    property bool ending: false

    signal disconnectRequested()

    implicitHeight: row.implicitHeight + 24
    radius: 14
    color: Theme.tint(StatusColors.amber, 0.08)
    border.width: 1
    border.color: StatusColors.amber
    Accessible.role: Accessible.Grouping
    Accessible.name: banner.kind + " in force" + (banner.place ? ": " + banner.place : "")

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 12

        IconBox { icon: "shield" }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Text {
                objectName: "unshownConnectionTitle"
                Layout.fillWidth: true
                text: banner.place ? banner.kind + " · " + banner.place : banner.kind
                textFormat: Text.PlainText
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "unshownConnectionStatus"
                Layout.fillWidth: true
                text: "Still in force on this computer. Disconnect it to go direct again."
                color: StatusColors.amber
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
        }

        OutlinedIconButton {
            objectName: "unshownDisconnectButton"
            iconName: "power_settings_new"
            tone: StatusColors.red
            busy: banner.ending
            label: "Disconnect " + banner.kind.toLowerCase()
            onClicked: banner.disconnectRequested()
        }
    }
}
