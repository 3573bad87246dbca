import QtQuick
import QtTest
import Velmora.Ui
import Velmora.Testing.Dashboard

Item {
    id: root
    width: 1000
    height: 800

    Component {
        id: dashboardComponent
        ProxyDashboard { anchors.fill: parent }
    }
    Component {
        id: shortDashboardComponent
        ProxyDashboard { width: 1000; height: 420 }
    }
    Component {
        id: panelComponent
        ResidentialPanel { width: 560 }
    }
    Component {
        id: pickerComponent
        LocationPicker { width: 620; height: 560 }
    }

    TestCase {
        name: "ProxyDashboard"
        when: windowShown

        // A dashboard whose layout has settled, so that taps land where its
        // controls are drawn.
        function createDashboard(component, properties) {
            const dashboard = createTemporaryObject(component, root, properties)
            waitForRendering(dashboard)
            return dashboard
        }

        function tabButton(dashboard, index) {
            return findChild(dashboard, "dashboardTab" + index)
        }

        function test_a_guest_opens_on_manual_proxies_and_is_asked_to_sign_in_elsewhere() {
            const dashboard = createDashboard(dashboardComponent, { "accountRequired": true })
            compare(findChild(dashboard, "dashboardGreeting").text, "Manual proxy workspace")
            compare(tabButton(dashboard, 0).text, "RESIDENTIAL")
            compare(tabButton(dashboard, 1).text, "STATIC LEASE")
            compare(tabButton(dashboard, 2).text, "MANUAL PROXIES")
            verify(tabButton(dashboard, 2).checked)
            tryVerify(() => findChild(dashboard, "manualPanel") !== null)

            const expected = [
                ["residentialAccountRequired", "Sign in to access your purchased Residential proxies."],
                ["staticLeaseAccountRequired", "Sign in to access your purchased Static Lease proxies."]
            ]
            for (let tab = 0; tab < expected.length; ++tab) {
                mouseClick(tabButton(dashboard, tab))
                verify(tabButton(dashboard, tab).checked)
                tryVerify(() => findChild(dashboard, expected[tab][0]) !== null, 1000, expected[tab][0])
                const panel = findChild(dashboard, expected[tab][0])
                compare(panel.title, "Velmora Account Required")
                compare(panel.message, expected[tab][1])
                tryVerify(() => findChild(dashboard, "manualPanel") === null)
            }
        }

        function test_a_signed_in_view_opens_on_the_residential_panel() {
            const dashboard = createDashboard(dashboardComponent, { "accountRequired": false })
            compare(findChild(dashboard, "dashboardGreeting").text, "Welcome back, there")
            verify(tabButton(dashboard, 0).checked)
            tryVerify(() => findChild(dashboard, "residentialPanel") !== null)
            mouseClick(tabButton(dashboard, 1))
            tryVerify(() => findChild(dashboard, "staticLeasePanel") !== null)
        }

        function test_the_pickers_choice_becomes_the_selection() {
            DashboardDriver.installSmallCatalogue()
            const dashboard = createDashboard(dashboardComponent, { "accountRequired": false })
            dashboard.controller.chooseResidentialLocation()
            tryVerify(() => findChild(dashboard, "locationPickerDialog") !== null)
            const dialog = findChild(dashboard, "locationPickerDialog")
            tryCompare(dialog, "opened", true)
            const picker = dialog.contentItem
            // Row 2 of the browse list: "All locations", United States, Germany.
            picker.controller.choose(2)
            tryVerify(() => DashboardDriver.selectedCountryCode() === "DE")
            tryVerify(() => findChild(dashboard, "locationPickerDialog") === null)
            DashboardDriver.selectUnitedStates()
        }

        function test_the_tabs_stay_pinned_while_the_content_scrolls() {
            const dashboard = createDashboard(shortDashboardComponent, {})
            tryVerify(() => findChild(dashboard, "residentialPanel") !== null)
            const scroll = findChild(dashboard, "dashboardScroll")
            const header = findChild(dashboard, "tabsHeader")
            const top = () => header.mapToItem(dashboard, 0, 0).y
            const restingY = top()
            verify(restingY > 0)
            verify(scroll.contentHeight > scroll.height, "the residential panel needs scrolling here")
            scroll.contentY = 300
            compare(top(), 0)
            scroll.contentY = 0
            compare(top(), restingY)
        }
    }

    TestCase {
        name: "ResidentialPanel"
        when: windowShown

        // Each look: the panel's values, then what must show.
        readonly property var looks: [
            { name: "idle", set: {}, title: "Ready to connect", connect: "Connect", enabled: true,
              disconnect: false, buy: false, orbit: false, selector: true, note: false },
            { name: "connecting", set: { "busy": true, "canConnect": false, "statusTitle": "Proxy connecting..." },
              title: "Proxy connecting...", connect: "Connecting...", enabled: false,
              disconnect: false, buy: false, orbit: true, selector: false, note: false },
            // Connected, the location row opens the connection details.
            { name: "connected", set: { "connected": true, "statusTitle": "Connected" },
              title: "Connected", titleColour: "#70ffd1", disconnect: true, buy: false, orbit: false,
              selector: true, note: false },
            { name: "paused", set: { "connected": true, "paused": true, "statusTitle": "Paused" },
              title: "Paused", titleColour: "#ffc857", disconnect: true, buy: false, orbit: false,
              selector: true, note: false },
            { name: "no data", set: { "hasData": false, "canConnect": false },
              title: "Ready to connect", connect: "Connect", enabled: false, disconnect: false,
              buy: true, orbit: false, selector: false, note: false },
            { name: "manual proxy active", set: { "profileActive": true, "canConnect": false },
              title: "Ready to connect", connect: "Connect", enabled: false, disconnect: false,
              buy: false, orbit: false, selector: true, note: true }
        ]

        function base() {
            return { "connected": false, "busy": false, "paused": false, "hasData": true,
                     "hasCountry": true, "canConnect": true, "profileActive": false,
                     "statusTitle": "Ready to connect", "recentTiles": [
                         { "countryCode": "DE", "countryName": "Germany", "subtitle": "Country level" }] }
        }

        function test_each_state_has_its_look_data() {
            return looks.map(look => ({ tag: look.name, look: look }))
        }

        function test_each_state_has_its_look(data) {
            const values = base()
            for (const key in data.look.set)
                values[key] = data.look.set[key]
            const panel = createTemporaryObject(panelComponent, root, values)
            const title = findChild(panel, "residentialStatusTitle")
            compare(title.text, data.look.title)
            if (data.look.titleColour)
                compare(String(title.color), data.look.titleColour)
            const disconnect = findChild(panel, "residentialDisconnect")
            const connect = findChild(panel, "residentialConnect")
            compare(disconnect.visible, data.look.disconnect)
            compare(connect.visible, !data.look.disconnect)
            if (!data.look.disconnect) {
                compare(connect.text, data.look.connect)
                compare(connect.enabled, data.look.enabled)
            }
            compare(findChild(panel, "residentialBuyNow").visible, data.look.buy)
            compare(findChild(panel, "connectingOrbit").visible, data.look.orbit)
            compare(findChild(panel, "securingBadge").visible, data.look.orbit)
            compare(findChild(panel, "locationSelector").enabled, data.look.selector)
            compare(findChild(panel, "residentialProfileNote").visible, data.look.note)
            // Recent tiles: hidden while connected, dimmed unless a connect may start.
            compare(findChild(panel, "recentStrip").visible, !values.connected)
            const pill = findChild(panel, "residentialStatusPill")
            compare(pill.text, values.paused ? "PAUSED" : values.busy ? "CONNECTING"
                                              : values.connected ? "CONNECTED" : "OFFLINE")
        }

        function test_taps_reach_the_dashboard_only_when_allowed() {
            const panel = createTemporaryObject(panelComponent, root, base())
            const chosen = signalSpy.createObject(panel, { target: panel, signalName: "chooseLocationRequested" }) as SignalSpy
            const connects = signalSpy.createObject(panel, { target: panel, signalName: "connectRequested" }) as SignalSpy
            mouseClick(findChild(panel, "locationSelector"))
            mouseClick(findChild(panel, "residentialConnect"))
            compare(chosen.count, 1)
            compare(connects.count, 1)
            panel.busy = true
            panel.canConnect = false
            mouseClick(findChild(panel, "locationSelector"))
            mouseClick(findChild(panel, "residentialConnect"))
            compare(chosen.count, 1)
            compare(connects.count, 1)
        }
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }

    TestCase {
        name: "LocationPicker"
        when: windowShown

        function initTestCase() {
            DashboardDriver.installSmallCatalogue()
        }

        function rowTitled(list, title) {
            for (let index = 0; index < list.count; ++index) {
                const row = findChild(list, "pickerRow_" + index)
                if (row && row.title === title)
                    return row
            }
            return null
        }

        function test_stars_toggle_in_place() {
            const picker = createTemporaryObject(pickerComponent, root)
            const list = findChild(picker, "pickerList")
            tryVerify(() => rowTitled(list, "Germany") !== null)
            const germany = rowTitled(list, "Germany")
            const star = findChild(germany, "pickerStar")
            compare(star.iconName, "star_border")
            compare(star.label, "Add Germany to favorites")
            mouseClick(star)
            tryCompare(star, "iconName", "star")
            compare(star.label, "Remove Germany from favorites")
            verify(DashboardDriver.isFavorite("DE", "", ""))
            // The same line carries the star; the favourite also leads the list now.
            compare(rowTitled(list, "Germany"), germany)
            tryVerify(() => rowTitled(list, "FAVORITES") !== null)
            mouseClick(star)
            tryCompare(star, "iconName", "star_border")
            verify(!DashboardDriver.isFavorite("DE", "", ""))
        }

        function test_typing_searches_after_a_pause_and_clearing_goes_back() {
            const picker = createTemporaryObject(pickerComponent, root)
            const field = findChild(picker, "pickerSearchField")
            const clear = findChild(picker, "pickerClearSearch")
            field.forceActiveFocus()
            keyClick(Qt.Key_D)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_L)
            verify(!clear.visible)
            tryCompare(picker.controller, "appliedQuery", "dal")
            verify(clear.visible)
            const list = findChild(picker, "pickerList")
            tryVerify(() => rowTitled(list, "Dallas") !== null)
            keyClick(Qt.Key_Q)
            tryVerify(() => findChild(picker, "pickerNoResults").visible)
            compare(findChild(picker, "pickerNoResults").title, "No locations found")
            mouseClick(clear)
            compare(field.text, "")
            compare(picker.controller.appliedQuery, "")
            verify(!findChild(picker, "pickerNoResults").visible)
        }

        function test_expanding_turns_the_arrow_and_lists_the_cities() {
            const picker = createTemporaryObject(pickerComponent, root)
            const list = findChild(picker, "pickerList")
            tryVerify(() => rowTitled(list, "Germany") !== null)
            const expand = findChild(rowTitled(list, "Germany"), "pickerExpand")
            compare(expand.label, "Expand Germany")
            mouseClick(expand)
            tryVerify(() => rowTitled(list, "Berlin") !== null)
            compare(expand.label, "Collapse Germany")
            compare(rowTitled(list, "Berlin").subtitle, "Germany, DE")
        }
    }
}
