import QtQuick
import QtQuick.Layouts
import Velmora.Ui

// One proxy profile: its flag or a server icon, name, place and protocol, the
// edit and delete buttons when the list allows them, and the connect button.
// Too narrow for the buttons beside the texts, the row puts them under them.
Rectangle {
    id: row

    property profileSummary profile
    property bool isActive: false
    property bool isPaused: false
    property bool isConnecting: false
    property bool showEdit: false
    property bool showDelete: false

    signal toggleRequested()
    signal editRequested()
    signal deleteRequested()

    // The objectName of the button that has the keyboard focus; empty when none has.
    readonly property string focusedButton: editButton.activeFocus ? editButton.objectName
                                          : deleteButton.activeFocus ? deleteButton.objectName
                                          : connectButton.activeFocus ? connectButton.objectName : ""

    // Gives the focus to the named button, or to the next one that takes it; false
    // when none does (hidden, or the connect button busy).
    function focusButton(name: string): bool {
        const start = name === connectButton.objectName ? 2 : name === deleteButton.objectName ? 1 : 0
        return (start <= 0 && takeFocus(editButton)) || (start <= 1 && takeFocus(deleteButton))
            || takeFocus(connectButton)
    }
    function takeFocus(button: Item): bool {
        if (!button.visible || !button.enabled)
            return false
        button.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    readonly property string protocolLine: ProfileTexts.protocolLine(profile.protocol, isPaused)
    // The texts keep at least this much beside the buttons.
    readonly property int textRoom: 170
    readonly property bool isCompact: width < layout.anchors.leftMargin + layout.anchors.rightMargin
                                      + 40 + 2 * layout.columnSpacing + textRoom
                                      + buttons.implicitWidth

    implicitHeight: Math.max(76, layout.implicitHeight + 24)
    radius: 14
    color: Theme.surface
    border.width: 1
    border.color: isPaused ? StatusColors.amber : isActive ? StatusColors.mint : StatusColors.neutral
    Accessible.role: Accessible.ListItem
    Accessible.name: profile.name
    Accessible.description: profile.place + ", " + protocolLine

    GridLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        columns: row.isCompact ? 2 : 3
        columnSpacing: 12
        rowSpacing: 8

        Item {
            readonly property bool hasFlag: row.profile.countryCode.trim().length > 0
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 40
            implicitHeight: 40
            Flag {
                objectName: "profileFlag"
                anchors.centerIn: parent
                visible: parent.hasFlag
                countryCode: row.profile.countryCode
            }
            IconBox {
                objectName: "profileServerIcon"
                anchors.centerIn: parent
                visible: !parent.hasFlag
                icon: "dns"
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Text {
                objectName: "profileName"
                Layout.fillWidth: true
                text: row.profile.name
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
                text: row.profile.place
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
                text: row.protocolLine
                textFormat: Text.PlainText
                color: row.isPaused ? StatusColors.amber : StatusColors.mint
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.ExtraBold
                font.letterSpacing: 0.8
                elide: Text.ElideRight
            }
        }

        RowLayout {
            id: buttons
            Layout.columnSpan: row.isCompact ? 2 : 1
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            spacing: 8

            IconButton {
                id: editButton
                objectName: "editProxyButton"
                visible: row.showEdit
                iconName: "edit"
                label: "Edit proxy"
                Accessible.name: ProfileTexts.actionName(ProfileTexts.Edit, row.profile.name)
                iconColor: Theme.muted
                onClicked: row.editRequested()
            }
            IconButton {
                id: deleteButton
                objectName: "deleteProxyButton"
                visible: row.showDelete
                iconName: "delete"
                label: "Delete proxy"
                Accessible.name: ProfileTexts.actionName(ProfileTexts.Delete, row.profile.name)
                iconColor: Theme.muted
                onClicked: row.deleteRequested()
            }
            OutlinedIconButton {
                id: connectButton
                objectName: "connectButton"
                busy: row.isConnecting
                iconName: row.isActive ? "stop" : "power_settings_new"
                tone: row.isActive ? StatusColors.red : StatusColors.mint
                label: row.isActive ? "Disconnect" : "Connect"
                Accessible.name: ProfileTexts.actionName(row.isActive ? ProfileTexts.Disconnect
                                                                      : ProfileTexts.Connect,
                                                         row.profile.name)
                onClicked: row.toggleRequested()
            }
        }
    }
}
