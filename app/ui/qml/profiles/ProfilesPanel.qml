pragma ComponentBehavior: Bound
import QtQuick
import Velmora.Ui

// A list of proxy profiles (the manual ones or the static leases) with its
// loading and empty states. An editable list adds, edits and deletes profiles
// itself; connecting and disconnecting is the host view's, through
// toggleRequested.
Item {
    id: panel

    property list<profileSummary> profiles
    // Which profile is in force, paused or being connected; the proxy holder's
    // unless a host shows states of its own.
    property string activeProfileId: AppContext.proxy ? AppContext.proxy.activeProfileId : ""
    property string connectingProfileId: AppContext.proxy ? AppContext.proxy.connectingProfileId : ""
    property bool isPaused: AppContext.proxy ? AppContext.proxy.isPaused : false
    property bool isLoading: false
    property bool isEditable: false
    property string emptyTitle
    property string emptyMessage
    // The empty state's action when the list is not editable.
    property Component emptyAction

    // Connect or disconnect the profile.
    signal toggleRequested(profileSummary profile)

    readonly property int count: profiles.length
    readonly property bool showsSpinner: isLoading && count === 0
    readonly property bool showsEmpty: !isLoading && count === 0

    // The holder hands out a new list on each change (every step of a connect), and
    // the rows are made anew with it. The row button that had the focus is kept
    // here, so that the focus goes to the same button of the row's new copy, or,
    // when the row went away, to the row that took its place.
    property string keptFocusId
    property string keptFocusButton
    property int keptFocusIndex: -1

    function keepFocus(id: string, button: string, index: int) {
        keptFocusId = id
        keptFocusButton = button
        keptFocusIndex = index
    }

    // The focus fell back to the panel or a scope around it because the control
    // that had it was destroyed.
    function focusWasLost(): bool {
        const focused = panel.Window.activeFocusItem
        if (!focused)
            return true
        for (let item = panel.parent; item; item = item.parent) {
            if (item === focused)
                return true
        }
        return false
    }

    function rowAt(index: int): ProfileRow {
        return rows.itemAt(index) as ProfileRow
    }

    // Once a rebuild is over: a kept row that is gone hands the focus on.
    function settleFocus() {
        if (keptFocusId === "" || !focusWasLost())
            return
        for (let i = 0; i < rows.count; ++i) {
            if (rowAt(i).profile.id === keptFocusId)
                return
        }
        const successor = rowAt(Math.min(keptFocusIndex, rows.count - 1))
        if (successor && successor.focusButton(keptFocusButton))
            return
        if (floatingAdd.visible)
            floatingAdd.forceActiveFocus(Qt.TabFocusReason)
        else if (emptyPanel.actionItem)
            emptyPanel.actionItem.forceActiveFocus(Qt.TabFocusReason)
    }

    Timer {
        id: settleTimer
        interval: 0
        onTriggered: panel.settleFocus()
    }

    function openAddProxy() {
        AppContext.navigator.push("/add-proxy")
    }
    function openEditProxy(profile: profileSummary) {
        AppContext.navigator.push("/add-proxy", profile)
    }
    // Asks first; only "Delete" removes it (and disconnects it first when active).
    function requestDelete(profile: profileSummary) {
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
        Accessible.role: Accessible.StaticText
        Accessible.name: "Loading proxies"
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
            Accessible.description: "Adds your first proxy profile"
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
            id: rows
            model: panel.profiles
            onItemRemoved: settleTimer.restart()
            ProfileRow {
                required property profileSummary modelData
                required property int index
                objectName: "profileRow_" + modelData.id
                width: list.width
                profile: modelData
                isActive: modelData.id === panel.activeProfileId
                isPaused: isActive && panel.isPaused
                isConnecting: modelData.id === panel.connectingProfileId
                showEdit: panel.isEditable
                showDelete: panel.isEditable
                onToggleRequested: panel.toggleRequested(modelData)
                onEditRequested: panel.openEditProxy(modelData)
                onDeleteRequested: panel.requestDelete(modelData)
                onFocusedButtonChanged: {
                    if (focusedButton !== "")
                        panel.keepFocus(modelData.id, focusedButton, index)
                }
                Component.onCompleted: {
                    if (modelData.id === panel.keptFocusId && panel.focusWasLost())
                        focusButton(panel.keptFocusButton)
                }
            }
        }
    }

    OutlinedIconButton {
        id: floatingAdd
        objectName: "floatingAddProxyButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        width: 40
        height: 40
        visible: panel.isEditable && panel.count > 0
        iconName: "add"
        label: "Add manual proxy"
        Accessible.description: "Adds another proxy profile"
        onClicked: panel.openAddProxy()
    }

    DeleteProxyDialog {
        id: deleteDialog
        onConfirmed: profile => AppContext.proxy.startDeleteProxy(profile.id)
    }
}
