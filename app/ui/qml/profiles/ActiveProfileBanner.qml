import QtQuick
import QtQuick.Layouts
import Velmora.Ui

// The strip that names the connected profile, amber while paused and mint
// otherwise, with a button that disconnects it.
Rectangle {
    id: banner

    // The profile in force: the holder's profileSummary, or the dashboard's map of
    // it in the stored form (name, protocol, ...).
    property profileSummary profile
    property bool isPaused: false

    signal disconnectRequested()

    readonly property color tone: isPaused ? StatusColors.amber : StatusColors.mint

    implicitHeight: 72
    radius: 14
    color: Theme.tint(tone, 0.08)
    border.width: 1
    border.color: tone

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 12

        IconBox { icon: "shield" }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Accessible.role: Accessible.StaticText
            Accessible.name: nameText.text + ", " + statusText.text
            Text {
                id: nameText
                objectName: "activeProfileName"
                Layout.fillWidth: true
                text: banner.profile.name
                textFormat: Text.PlainText
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                id: statusText
                objectName: "activeProfileStatus"
                Layout.fillWidth: true
                text: ProfileTexts.activeStatusLine(banner.profile.protocol, banner.isPaused)
                color: banner.tone
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
        }

        OutlinedIconButton {
            objectName: "disconnectProxyButton"
            iconName: "power_settings_new"
            tone: StatusColors.red
            label: "Disconnect proxy"
            Accessible.name: ProfileTexts.actionName(ProfileTexts.Disconnect, nameText.text)
            onClicked: banner.disconnectRequested()
        }
    }
}
