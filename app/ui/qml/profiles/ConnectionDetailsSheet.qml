pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// "Proxy connected": the exit address the connect found, or, when it was given
// none, the one its own inspection finds, with two buttons to the website's
// pages about the address. The host view sizes, places and closes it; opened
// through the dialog host, it takes `arguments.result` and closes its dialog.
// Given less height than it needs, its content scrolls.
Rectangle {
    id: sheet

    // The connect's details: the holder's exitDetails, or the dialog arguments'
    // map of them (ip, country, city, region, isp, speed); undefined, empty or not
    // known to inspect the connection in force.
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
    Accessible.role: Accessible.Dialog
    Accessible.name: title.text

    ConnectionDetailsController {
        id: controller
    }

    // The frames hand their arguments over after creation: start once they are in.
    Timer {
        interval: 0
        running: true
        onTriggered: controller.start(sheet.arguments && sheet.arguments.result !== undefined
                                      ? sheet.arguments.result : sheet.result)
    }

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

    Flickable {
        id: scroller
        objectName: "connectionDetailsScroller"
        anchors.fill: parent
        anchors.topMargin: 1
        anchors.bottomMargin: 1
        visible: !controller.isPending
        contentWidth: width
        contentHeight: content.implicitHeight + 46
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: AppScrollBar {}
        FocusFollower { flickable: scroller }

        ColumnLayout {
            id: content
            objectName: "connectionDetailsContent"
            x: 24
            y: 23
            width: scroller.width - 48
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
                    id: title
                    Layout.fillWidth: true
                    Layout.minimumWidth: implicitWidth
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
                implicitHeight: rowColumn.implicitHeight + 24
                radius: 12
                color: Theme.background
                border.width: 1
                border.color: StatusColors.neutral
                Column {
                    id: rowColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 12
                    Repeater {
                        model: controller.rows
                        InfoRow {
                            required property infoRowText modelData
                            objectName: "infoRow_" + modelData.label
                            width: rowColumn.width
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

            // Side by side while both fit, else one above the other.
            GridLayout {
                Layout.fillWidth: true
                columns: width >= 2 * Math.max(infoButton.implicitWidth, reputationButton.implicitWidth) + columnSpacing
                         ? 2 : 1
                columnSpacing: 12
                rowSpacing: 12
                OutlinedButton {
                    id: infoButton
                    objectName: "checkFullIpInfoButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    implicitHeight: 48
                    text: "Check Full IP Info"
                    onClicked: controller.openInfo("/what-is-my-ip")
                }
                OutlinedButton {
                    id: reputationButton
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
}
