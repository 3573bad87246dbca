import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Ui

// A plain host window for the proxy-profile views, so that each of their states
// can be looked at before the dashboard places them. `stage` picks the states.
ApplicationWindow {
    id: gallery

    // 0: rows, banner and details; 1: paused, pending sheet, empty manual list;
    // 2: loading, empty leases, failed details.
    property int stage: 0
    readonly property alias panel: panel

    width: 1180
    height: 780
    visible: true
    color: Theme.background
    font.family: Theme.fontFamily
    palette {
        toolTipBase: Theme.surface
        toolTipText: Theme.white
    }

    QtObject {
        id: holder
        property string activeProfileId: "manual-1"
        property string connectingProfileId: gallery.stage === 0 ? "lease-2" : ""
        property bool isPaused: gallery.stage === 1
        function startDeleteProxy(id) {}
    }

    readonly property list<profileSummary> profiles: [
        ProfileTexts.summaryOf({ id: "manual-1", name: "Office gateway", host: "proxy.office.example",
                                 port: 3128, protocol: "http", country_code: null, city: null, state: null }),
        ProfileTexts.summaryOf({ id: "lease-1", name: "London static lease with a long name that is cut",
                                 host: "203.0.113.20", port: 8000, protocol: "socks5", country_code: "gb",
                                 city: "London", state: "England" }),
        ProfileTexts.summaryOf({ id: "lease-2", name: "Frankfurt static", host: "203.0.113.21", port: 8000,
                                 protocol: "https", country_code: "de", city: "Frankfurt", state: null }),
        ProfileTexts.summaryOf({ id: "manual-2", name: "Home lab", host: "10.0.0.8", port: 1080,
                                 protocol: "socks5", country_code: null, city: null, state: null })
    ]

    Component {
        id: buyAction
        OutlinedButton { text: "Buy Static IP" }
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 24

        ColumnLayout {
            Layout.preferredWidth: 560
            Layout.alignment: Qt.AlignTop
            spacing: 14

            ActiveProfileBanner {
                Layout.fillWidth: true
                visible: gallery.stage < 2
                profile: gallery.profiles[0]
                isPaused: holder.isPaused
            }
            ProfilesPanel {
                id: panel
                Layout.fillWidth: true
                profiles: gallery.stage === 2 ? [] : gallery.profiles
                activeProfileId: holder.activeProfileId
                connectingProfileId: holder.connectingProfileId
                isPaused: holder.isPaused
                isEditable: gallery.stage === 1
                isLoading: gallery.stage === 2
            }
            ProfilesPanel {
                Layout.fillWidth: true
                visible: gallery.stage > 0
                profiles: []
                isEditable: gallery.stage === 1
                emptyTitle: gallery.stage === 1 ? "No manual proxies yet" : "Static Lease purchase required"
                emptyMessage: gallery.stage === 1 ? "Add a proxy profile to connect it through this device."
                                                  : "Purchase a Static Lease proxy to use it in the app."
                emptyAction: buyAction
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 14

            Flow {
                Layout.fillWidth: true
                spacing: 8
                StatusPill { isConnected: true }
                StatusPill { isConnecting: true }
                StatusPill { isConnected: true; isPaused: true }
                StatusPill {}
                Flag { countryCode: "gb" }
                Flag { countryCode: "us" }
                Flag { countryCode: "GBR" }
                IconBox { icon: "dns" }
            }
            InlineError {
                Layout.fillWidth: true
                message: "Failed to connect to proxy. Invalid IP, port, or authentication."
                closable: true
            }
            EmptyPanel {
                Layout.fillWidth: true
                icon: "public_off"
                title: "No locations found"
                message: "Try another country, region or city."
                isCompact: true
            }
            ConnectionDetailsSheet {
                Layout.fillWidth: true
                result: gallery.stage === 0 ? { ip: "203.0.113.20", country: "United Kingdom",
                                                city: "London", speed: "48 ms" } : undefined
            }
        }
    }
}
