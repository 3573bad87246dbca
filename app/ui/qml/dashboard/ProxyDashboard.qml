pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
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
    readonly property AppProxyProvider proxy: AppContext.proxy

    DashboardController {
        id: controller
        accountRequired: dashboard.accountRequired
    }
    Component.onCompleted: dashboard.controller.attach()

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
        // The pinned tabs cover the top of the list: a control reached by Tab
        // is kept clear of them.
        FocusFollower { flickable: scroller; margin: tabs.implicitHeight + 28 }
        onDragEnded: if (dashboard.pull >= dashboard.refreshDistance) dashboard.controller.refresh()

        ColumnLayout {
            id: content
            x: 24
            y: 20
            width: scroller.width - 48
            spacing: 16

            Text {
                objectName: "dashboardGreeting"
                Layout.fillWidth: true
                text: dashboard.controller.greeting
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
                visible: dashboard.controller.hasActiveProfile
                Layout.fillWidth: true
                profile: dashboard.controller.activeProfile
                isPaused: dashboard.proxy.isPaused
                onDisconnectRequested: dashboard.proxy.startDisconnectProxy()
            }

            // The tabs keep their place in the flow, which keeps them in reading
            // order for Tab, and are drawn over what follows, so that they stay
            // pinned to the top while the content scrolls on under them.
            Item {
                id: tabsSlot
                Layout.fillWidth: true
                Layout.preferredHeight: tabs.implicitHeight
                z: 1

                Rectangle {
                    // The header sits 8 above the slot, until it reaches the top.
                    readonly property bool pinned: scroller.contentY >= content.y + tabsSlot.y - 8

                    objectName: "tabsHeader"
                    x: -content.x
                    y: Math.max(-8, scroller.contentY - content.y - tabsSlot.y)
                    width: scroller.width
                    height: tabs.implicitHeight + 16
                    color: pinned ? Theme.background : "transparent"

                    ProxyTabs {
                        id: tabs
                        objectName: "proxyTabs"
                        anchors.fill: parent
                        anchors.leftMargin: 24
                        anchors.rightMargin: 24
                        anchors.topMargin: 8
                        anchors.bottomMargin: 8
                        currentIndex: dashboard.controller.section
                        onSelected: (index) => dashboard.controller.section = index
                    }
                }
            }

            // The section's panel, made through its component itself, in the
            // context the component was declared in: this Qt's Loader makes it in
            // a context of its own, which a component bound to this file refuses.
            Item {
                id: sectionContent
                objectName: "dashboardSectionContent"
                Layout.fillWidth: true
                Layout.preferredHeight: panel ? panel.height : 0

                property Item panel: null
                readonly property Component section: dashboard.controller.accountRequired
                    ? [residentialAccountRequired, leaseAccountRequired, manualSection][dashboard.controller.section]
                    : [residentialPanel, leasePanel, manualSection][dashboard.controller.section]

                function place() {
                    if (panel)
                        panel.destroy()
                    panel = section.createObject(sectionContent, {
                        "width": Qt.binding(() => sectionContent.width) })
                }
                onSectionChanged: place()
                Component.onCompleted: place()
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

    Spinner {
        objectName: "dashboardRefreshing"
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.min(dashboard.pull, dashboard.refreshDistance) / 2 - height / 2
        width: 26
        height: 26
        visible: dashboard.controller.isRefreshing || dashboard.pull > 8
        opacity: dashboard.controller.isRefreshing ? 1 : Math.min(1, dashboard.pull / dashboard.refreshDistance)
    }

    Component {
        id: residentialAccountRequired
        AccountRequiredPanel {
            objectName: "residentialAccountRequired"
            message: dashboard.controller.accountRequiredText("Residential proxies")
            onSignInRequested: dashboard.controller.signIn()
        }
    }
    Component {
        id: residentialPanel
        ResidentialPanel {
            profileActive: dashboard.proxy.activeProfileId !== ""
            onConnectRequested: dashboard.controller.connectResidential()
            onConnectRecentRequested: (index) => dashboard.controller.connectRecentResidential(index)
            onChooseLocationRequested: dashboard.controller.chooseResidentialLocation()
            onDetailsRequested: dashboard.controller.showConnectionDetails(true)
            onBuyRequested: dashboard.controller.openPurchase("/residential-gb")
        }
    }
    Component {
        id: leaseAccountRequired
        AccountRequiredPanel {
            objectName: "staticLeaseAccountRequired"
            message: dashboard.controller.accountRequiredText("Static Lease proxies")
            onSignInRequested: dashboard.controller.signIn()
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
                    onClicked: dashboard.controller.openPurchase("/marketplace")
                }
            }
            onToggleRequested: (profile) => dashboard.controller.toggleProxy(profile.id)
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
            onToggleRequested: (profile) => dashboard.controller.toggleProxy(profile.id)
        }
    }

    // ---- Dialogs ---------------------------------------------------------------

    DialogLayer {
        host: dashboard.controller.dialogs

        DialogEntry {
            kind: DialogHost.AdminApproval
            frame: Component {
                AdminApprovalDialog {}
            }
        }
        DialogEntry {
            kind: DialogHost.LocationPicker
            frame: Component {
                DashboardDialog {
                    id: frame
                    objectName: "locationPickerDialog"
                    readonly property rect placement: dashboard.controller.pickerPlacement(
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
        }
        DialogEntry {
            kind: DialogHost.ConnectionDetails
            frame: Component {
                DashboardDialog {
                    id: frame
                    objectName: "connectionDetailsDialog"
                    readonly property detailsSheetLimit limit: dashboard.controller.detailsPlacement(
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
    }
}
