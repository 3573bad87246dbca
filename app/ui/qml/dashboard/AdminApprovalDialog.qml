import QtQuick
import QtQuick.Layouts
import Velmora.Ui

// The one-time explanation of the administrator approval the proxy needs.
DashboardDialog {
    id: dialog

    objectName: "adminApprovalDialog"
    width: Math.min(440, parent ? parent.width - 32 : 440)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0

    padding: 24
    background: Rectangle {
        color: Theme.surface
        radius: Theme.cardRadius
        border.width: 1
        border.color: Theme.border
    }

    contentItem: ColumnLayout {
        spacing: 14
        Accessible.role: Accessible.Dialog
        Accessible.name: "Administrator approval"

        IconBox { icon: "admin_panel_settings" }
        Text {
            Layout.fillWidth: true
            text: "Administrator approval"
            color: Theme.white
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.ExtraBold
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "adminExplanation"
            Layout.fillWidth: true
            text: "Velmora needs administrator approval once to run the proxy. This allows apps and browsers to route their traffic through the proxy."
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            lineHeight: 1.3
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 12
            OutlinedButton {
                objectName: "adminCancel"
                Layout.fillWidth: true
                quiet: true
                text: "Cancel"
                onClicked: dialog.answer(false)
            }
            PrimaryButton {
                objectName: "adminContinue"
                Layout.fillWidth: true
                text: "Continue"
                focus: true
                onClicked: dialog.answer(true)
            }
        }
    }
}
