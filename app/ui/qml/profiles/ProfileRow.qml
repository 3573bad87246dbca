import QtQuick
import QtQuick.Layouts
import Velmora.Ui

// One proxy profile: its flag or a server icon, name, place and protocol, the
// edit and delete buttons when the list allows them, and the connect button.
Rectangle {
    id: row

    // The profile in the holder's map form.
    property var profile: ({})
    property bool isActive: false
    property bool isPaused: false
    property bool isConnecting: false
    property bool showEdit: false
    property bool showDelete: false

    signal toggleRequested()
    signal editRequested()
    signal deleteRequested()

    readonly property string countryCode: profile.country_code || ""

    implicitHeight: 76
    radius: 14
    color: Theme.surface
    border.width: 1
    border.color: isPaused ? StatusColors.amber : isActive ? StatusColors.mint : StatusColors.neutral
    Accessible.role: Accessible.ListItem
    Accessible.name: profile.name || ""

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 12

        Loader {
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: row.countryCode.trim().length > 0 ? flagIcon : serverIcon
        }
        Component { id: flagIcon; Flag { objectName: "profileFlag"; countryCode: row.countryCode } }
        Component { id: serverIcon; IconBox { objectName: "profileServerIcon"; icon: "dns" } }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Text {
                objectName: "profileName"
                Layout.fillWidth: true
                text: row.profile.name || ""
                textFormat: Text.PlainText
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "profilePlace"
                Layout.fillWidth: true
                text: ProfileTexts.place(row.profile)
                textFormat: Text.PlainText
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "profileProtocol"
                Layout.fillWidth: true
                text: ProfileTexts.protocolLine(row.profile.protocol || "", row.isPaused)
                textFormat: Text.PlainText
                color: row.isPaused ? StatusColors.amber : StatusColors.mint
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.ExtraBold
                font.letterSpacing: 0.8
                elide: Text.ElideRight
            }
        }

        IconButton {
            objectName: "editProxyButton"
            visible: row.showEdit
            iconName: "edit"
            label: "Edit proxy"
            iconColor: Theme.muted
            onClicked: row.editRequested()
        }
        IconButton {
            objectName: "deleteProxyButton"
            visible: row.showDelete
            iconName: "delete"
            label: "Delete proxy"
            iconColor: Theme.muted
            onClicked: row.deleteRequested()
        }
        OutlinedIconButton {
            objectName: "connectButton"
            busy: row.isConnecting
            iconName: row.isActive ? "stop" : "power_settings_new"
            tone: row.isActive ? StatusColors.red : StatusColors.mint
            label: row.isActive ? "Disconnect" : "Connect"
            onClicked: row.toggleRequested()
        }
    }
}
