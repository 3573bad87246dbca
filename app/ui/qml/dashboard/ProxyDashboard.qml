import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Velmora.Ui

// The proxy dashboard: the greeting, the active profile, the pinned section
// tabs over the residential panel, the static leases and the manual profiles,
// and the profile connection's error. Pulling down refreshes the account and
// the leases. The dialogs its flows wait for are opened here.
Item {
    id: dashboard

    objectName: "proxyDashboard"
    // Nobody is signed in: the manual section only.
    property bool accountRequired: false
    readonly property alias controller: controller
    readonly property var proxy: AppContext.proxy

    DashboardController {
        id: controller
        accountRequired: dashboard.accountRequired
    }
    Component.onCompleted: controller.attach()

    // How far the list is pulled down past its top.
    readonly property real pull: Math.max(0, -scroller.contentY)
    readonly property real refreshDistance: 72

    Flickable {
        id: scroller
        objectName: "dashboardScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: AppScrollBar {}
        onDragEnded: if (dashboard.pull >= dashboard.refreshDistance) controller.refresh()

        ColumnLayout {
            id: content
            x: 24
            y: 20
            width: scroller.width - 48
            spacing: 16

            Text {
                objectName: "dashboardGreeting"
                Layout.fillWidth: true
                text: controller.greeting
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 24
                font.weight: Font.ExtraBold
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            UnshownConnectionBanner {
                objectName: "unshownConnection"
                visible: AppContext.connection.hasUnshownConnection
                Layout.fillWidth: true
                kind: AppContext.connection.unshownKind
                place: AppContext.connection.unshownPlace
                ending: AppContext.connection.isEnding
                onDisconnectRequested: AppContext.connection.requestDisconnectUnshown()
            }

            ActiveProfileBanner {
                objectName: "dashboardActiveProfile"
                visible: controller.activeProfile.id !== undefined
                Layout.fillWidth: true
                profile: controller.activeProfile
                isPaused: dashboard.proxy.isPaused
                onDisconnectRequested: dashboard.proxy.startDisconnectProxy()
            }

            // Keeps the tabs' place in the flow; the tabs themselves are drawn
            // above the list so that they can stay pinned.
            Item {
                id: tabsSlot
                Layout.fillWidth: true
                Layout.preferredHeight: tabs.implicitHeight
            }

            Loader {
                id: sectionContent
                objectName: "dashboardSectionContent"
                Layout.fillWidth: true
                sourceComponent: [residentialSection, staticLeaseSection, manualSection][controller.section]
            }

            InlineError {
                objectName: "dashboardConnectionError"
                visible: dashboard.proxy.connectionError !== ""
                Layout.fillWidth: true
                message: dashboard.proxy.connectionError
                closable: true
                onCloseRequested: dashboard.proxy.clearConnectionError()
            }
        }
    }

    Rectangle {
        objectName: "tabsHeader"
        x: 0
        y: Math.max(0, content.y + tabsSlot.y - scroller.contentY - 8)
        width: parent.width
        height: tabs.implicitHeight + 16
        color: y === 0 ? Theme.background : "transparent"

        ProxyTabs {
            id: tabs
            objectName: "proxyTabs"
            anchors.fill: parent
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            currentIndex: controller.section
            onSelected: (index) => controller.section = index
        }
    }

    Spinner {
        objectName: "dashboardRefreshing"
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.min(dashboard.pull, dashboard.refreshDistance) / 2 - height / 2
        width: 26
        height: 26
        visible: controller.isRefreshing || dashboard.pull > 8
        opacity: controller.isRefreshing ? 1 : Math.min(1, dashboard.pull / dashboard.refreshDistance)
    }

    Component {
        id: residentialSection
        Loader {
            sourceComponent: controller.accountRequired ? residentialAccountRequired : residentialPanel
        }
    }
    Component {
        id: residentialAccountRequired
        AccountRequiredPanel {
            objectName: "residentialAccountRequired"
            message: controller.accountRequiredText("Residential proxies")
            onSignInRequested: controller.signIn()
        }
    }
    Component {
        id: residentialPanel
        ResidentialPanel {
            profileActive: dashboard.proxy.activeProfileId !== ""
            onConnectRequested: controller.connectResidential()
            onConnectRecentRequested: (index) => controller.connectRecentResidential(index)
            onChooseLocationRequested: controller.chooseResidentialLocation()
            onBuyRequested: controller.openPurchase("/residential-gb")
        }
    }
    Component {
        id: staticLeaseSection
        Loader {
            sourceComponent: controller.accountRequired ? leaseAccountRequired : leasePanel
        }
    }
    Component {
        id: leaseAccountRequired
        AccountRequiredPanel {
            objectName: "staticLeaseAccountRequired"
            message: controller.accountRequiredText("Static Lease proxies")
            onSignInRequested: controller.signIn()
        }
    }
    Component {
        id: leasePanel
        ProfilesPanel {
            objectName: "staticLeasePanel"
            profiles: dashboard.proxy.leases
            isLoading: dashboard.proxy.isLoadingLeases
            isEditable: false
            emptyTitle: "Static Lease purchase required"
            emptyMessage: "Purchase a Static Lease proxy to use it in the app."
            emptyAction: Component {
                OutlinedButton {
                    objectName: "buyStaticIp"
                    text: "Buy Static IP"
                    onClicked: controller.openPurchase("/marketplace")
                }
            }
            onToggleRequested: (profile) => controller.toggleProxy(profile.id)
        }
    }
    Component {
        id: manualSection
        ProfilesPanel {
            objectName: "manualPanel"
            profiles: dashboard.proxy.profiles
            isLoading: false
            isEditable: true
            emptyTitle: "No manual proxies yet"
            emptyMessage: "Add a proxy profile to connect it through this device."
            onToggleRequested: (profile) => controller.toggleProxy(profile.id)
        }
    }

    // ---- Dialogs ---------------------------------------------------------------

    // Open dialogs by id, so that a dialog the host closes goes away too.
    property var openDialogs: ({})

    Connections {
        target: controller.dialogs
        function onClosed(id) {
            const dialog = dashboard.openDialogs[id]
            delete dashboard.openDialogs[id]
            if (dialog)
                dialog.close()
        }
        function onOpened(id, kind, dialogArguments) {
            const component = ({
                "adminApproval": adminDialog,
                "locationPicker": pickerDialog,
                "connectionDetails": detailsDialog
            })[kind]
            if (!component) {
                controller.dialogs.close(id)
                return
            }
            const dialog = component.createObject(dashboard, {
                "host": controller.dialogs, "dialogId": id, "dialogArguments": dialogArguments })
            dashboard.openDialogs[id] = dialog
            dialog.open()
        }
    }

    Component {
        id: adminDialog
        AdminApprovalDialog {}
    }

    Component {
        id: pickerDialog
        DashboardDialog {
            id: frame
            objectName: "locationPickerDialog"
            readonly property var placement: dashboard.controller.pickerPlacement(
                parent ? parent.width : 0, parent ? parent.height : 0)
            x: placement.x
            y: placement.y
            width: placement.width
            height: placement.height
            contentItem: LocationPicker {
                onFinished: (answer) => frame.answer(answer)
            }
        }
    }

    Component {
        id: detailsDialog
        DashboardDialog {
            id: frame
            objectName: "connectionDetailsDialog"
            readonly property var limit: dashboard.controller.detailsPlacement(
                parent ? parent.width : 0, parent ? parent.height : 0)
            readonly property point corner: dashboard.controller.dialogPosition(
                parent ? parent.width : 0, parent ? parent.height : 0, width, height)
            width: limit.maxWidth
            height: Math.min(limit.maxHeight, implicitHeight)
            x: corner.x
            y: corner.y
            contentItem: ConnectionDetailsSheet {
                result: frame.dialogArguments.diagnostics
                onCloseRequested: frame.close()
            }
        }
    }
}
