import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// A list of proxy profiles (the manual ones or the static leases) with its
// loading and empty states. An editable list adds, edits and deletes profiles
// itself; connecting and disconnecting is the host view's, through
// toggleRequested.
Item {
    id: panel

    // What to list: profiles in the holder's map form.
    property var profiles: []
    // Where the active, paused and connecting ids come from.
    property var stateHolder: AppContext.proxy
    property bool isLoading: false
    property bool isEditable: false
    property string emptyTitle
    property string emptyMessage
    // The empty state's action when the list is not editable.
    property Component emptyAction

    // Connect or disconnect the profile (map form).
    signal toggleRequested(var profile)

    readonly property int count: profiles ? profiles.length : 0
    readonly property bool showsSpinner: isLoading && count === 0
    readonly property bool showsEmpty: !isLoading && count === 0

    function openAddProxy() {
        AppContext.navigator.push("/add-proxy")
    }
    function openEditProxy(profile) {
        AppContext.navigator.push("/add-proxy", profile)
    }
    // Asks first; only "Delete" removes it (and disconnects it first when active).
    function requestDelete(profile) {
        deleteDialog.ask(profile)
    }

    implicitHeight: showsSpinner ? 240 : showsEmpty ? emptyPanel.implicitHeight
                                                    : list.implicitHeight + (isEditable ? 66 : 0)

    Item {
        objectName: "profilesLoading"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 240
        visible: panel.showsSpinner
        Spinner {
            anchors.centerIn: parent
            visible: parent.visible
        }
    }

    EmptyPanel {
        id: emptyPanel
        objectName: "profilesEmpty"
        anchors.left: parent.left
        anchors.right: parent.right
        visible: panel.showsEmpty
        icon: panel.isEditable ? "add_link" : "public_off"
        title: panel.emptyTitle
        message: panel.emptyMessage
        action: panel.isEditable ? addAction : panel.emptyAction
    }

    Component {
        id: addAction
        OutlinedIconButton {
            objectName: "emptyAddProxyButton"
            iconName: "add"
            label: "Add manual proxy"
            onClicked: panel.openAddProxy()
        }
    }

    Column {
        id: list
        objectName: "profilesList"
        anchors.left: parent.left
        anchors.right: parent.right
        visible: panel.count > 0
        spacing: 10

        Repeater {
            model: panel.count > 0 ? panel.profiles : []
            ProfileRow {
                required property var modelData
                objectName: "profileRow_" + modelData.id
                width: list.width
                profile: modelData
                isActive: panel.stateHolder !== null && modelData.id === panel.stateHolder.activeProfileId
                isPaused: isActive && panel.stateHolder.isPaused
                isConnecting: panel.stateHolder !== null
                              && modelData.id === panel.stateHolder.connectingProfileId
                showEdit: panel.isEditable
                showDelete: panel.isEditable
                onToggleRequested: panel.toggleRequested(modelData)
                onEditRequested: panel.openEditProxy(modelData)
                onDeleteRequested: panel.requestDelete(modelData)
            }
        }
    }

    OutlinedIconButton {
        objectName: "floatingAddProxyButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        width: 40
        height: 40
        visible: panel.isEditable && panel.count > 0
        iconName: "add"
        label: "Add manual proxy"
        onClicked: panel.openAddProxy()
    }

    DeleteProxyDialog {
        id: deleteDialog
        onConfirmed: profile => {
            if (panel.stateHolder)
                panel.stateHolder.startDeleteProxy(profile.id)
        }
    }
}
