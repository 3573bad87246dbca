import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// "Proxy connected": the exit address the connect found, or, when it was given
// none, the one its own inspection finds, with two buttons to the website's
// pages about the address. The host view sizes, places and closes it; opened
// through the dialog host, it takes `arguments.result` and closes its dialog.
Rectangle {
    id: sheet

    // The connect's details in the holder's map form (ip, country, city, region,
    // isp, speed); undefined or empty to inspect the connection in force.
    property var result
    // Set by the dialog host's frames.
    property int dialogId: -1
    property var arguments

    signal closeRequested()

    readonly property alias controller: controller

    function close() {
        if (dialogId >= 0)
            AppContext.dialogs.close(dialogId)
        closeRequested()
    }

    implicitWidth: 480
    implicitHeight: (controller.isPending ? pending.height : content.implicitHeight) + 48
    radius: Theme.cardRadius
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
    focus: true
    Keys.onEscapePressed: close()

    ConnectionDetailsController {
        id: controller
    }

    // The frames hand their arguments over after creation: start once they are in.
    Component.onCompleted: Qt.callLater(() => controller.start(
        sheet.arguments && sheet.arguments.result !== undefined ? sheet.arguments.result : sheet.result))

    Column {
        id: pending
        objectName: "connectionDetailsPending"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        visible: controller.isPending
        height: 210
        spacing: 14
        Item { width: 1; height: 66 }
        Spinner { anchors.horizontalCenter: parent.horizontalCenter; visible: pending.visible }
        Text {
            width: parent.width
            text: "Checking connected proxy..."
            color: Theme.muted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
        }
    }

    ColumnLayout {
        id: content
        objectName: "connectionDetailsContent"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        visible: !controller.isPending
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Icon {
                name: "verified_user"
                size: 26
                color: StatusColors.mint
            }
            Text {
                Layout.fillWidth: true
                text: "Proxy connected"
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.weight: Font.Bold
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton {
                objectName: "connectionDetailsClose"
                iconName: "close"
                label: "Close"
                iconColor: Theme.muted
                onClicked: sheet.close()
            }
        }

        Rectangle {
            objectName: "connectionDetailsRows"
            Layout.fillWidth: true
            visible: controller.hasResult
            implicitHeight: rows.implicitHeight + 24
            radius: 12
            color: Theme.background
            border.width: 1
            border.color: StatusColors.neutral
            Column {
                id: rows
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 12
                Repeater {
                    model: controller.rows
                    InfoRow {
                        required property var modelData
                        objectName: "infoRow_" + modelData.label
                        width: rows.width
                        label: modelData.label
                        value: modelData.value
                    }
                }
            }
        }

        InlineError {
            objectName: "connectionDetailsError"
            Layout.fillWidth: true
            visible: !controller.hasResult
            message: "Connected, but live IP details are temporarily unavailable."
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            OutlinedButton {
                objectName: "checkFullIpInfoButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: 48
                text: "Check Full IP Info"
                onClicked: controller.openInfo("/what-is-my-ip")
            }
            OutlinedButton {
                objectName: "checkIpReputationButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: 48
                text: "Check IP Reputation"
                onClicked: controller.openInfo("/ip-address-lookup")
            }
        }
    }
}
