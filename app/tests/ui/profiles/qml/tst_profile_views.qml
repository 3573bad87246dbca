import QtQuick
import QtTest
import Velmora.Ui
import Velmora.Testing

Item {
    id: root
    width: 900
    height: 760

    Component {
        id: panelComponent
        ProfilesPanel { width: 600 }
    }
    Component {
        id: screenComponent
        AddProxyScreen { anchors.fill: parent }
    }
    Component {
        id: sheetComponent
        ConnectionDetailsSheet { width: 520 }
    }
    Component {
        id: pillComponent
        StatusPill {}
    }
    Component {
        id: flagComponent
        Flag {}
    }
    Component {
        id: emptyActionComponent
        OutlinedButton { objectName: "buyStaticIpButton"; text: "Buy Static IP" }
    }
    // What the panel reads of a proxy holder, set by each test.
    Component {
        id: holderComponent
        QtObject {
            property string activeProfileId
            property string connectingProfileId
            property bool isPaused: false
        }
    }

    function profile(id, name, extra) {
        const p = { id: id, name: name, host: "10.0.0." + id.length, port: 8000 + name.length,
                    protocol: "http", requiresAuth: false, username: null, isLease: false,
                    country: null, country_code: null, state: null, city: null, expiry: null }
        for (const key in extra)
            p[key] = extra[key]
        return p
    }

    TestCase {
        name: "ProfileViews"
        when: windowShown

        function holder() { return AppContext.proxy }

        function storeThree() {
            holder().saveProxy(profile("p3", "Third", {}))
            holder().saveProxy(profile("p2", "Second", { protocol: "socks5", requiresAuth: true,
                                                          username: "ann", password: "s3cret",
                                                          city: "Berlin", country_code: "de" }))
            holder().saveProxy(profile("p1", "First", {}))
            tryVerify(() => holder().profiles.length === 3)
        }

        function cleanup() {
            // A copy first: deleting changes the list being read.
            const ids = holder().profiles.map(p => p.id)
            for (const id of ids)
                holder().startDeleteProxy(id)
            tryVerify(() => holder().profiles.length === 0)
        }

        function shown(parent, name) {
            const child = findChild(parent, name)
            return child !== null && child.visible
        }

        function idsOf(list) {
            return list.map(p => p.id).join(",")
        }

        function test_editing_fills_every_field_and_keeps_the_id_and_place() {
            storeThree()
            const screen = createTemporaryObject(screenComponent, root,
                                                 { routeArgument: holder().profiles[1] })
            compare(findChild(screen, "addProxyTopBar").title, "Edit Proxy")
            compare(findChild(screen, "nameField").text, "Second")
            compare(findChild(screen, "hostField").text, "10.0.0.2")
            compare(findChild(screen, "portField").text, "8006")
            compare(findChild(screen, "protocolBox").displayText, "socks5")
            verify(findChild(screen, "authSwitch").checked)
            verify(shown(screen, "credentialFields"))
            compare(findChild(screen, "usernameField").text, "ann")
            compare(findChild(screen, "passwordField").text, "s3cret")

            const name = findChild(screen, "nameField")
            name.forceActiveFocus()
            keyClick(Qt.Key_End)
            keyClick("2")
            mouseClick(findChild(screen, "saveProfileButton"))

            tryVerify(() => holder().profiles[1].name === "Second2")
            compare(idsOf(holder().profiles), "p1,p2,p3")
            compare(holder().profiles[1].city, null)
            compare(holder().profiles[1].username, "ann")
            compare(AppContext.messageBarText, "Profile updated")
        }

        function test_adding_shows_an_empty_form_and_credentials_only_with_the_switch() {
            const screen = createTemporaryObject(screenComponent, root, { routeArgument: undefined })
            compare(findChild(screen, "addProxyTopBar").title, "Add New Proxy")
            compare(findChild(screen, "nameField").placeholderText, "e.g. US Residential 1")
            compare(findChild(screen, "portField").placeholderText, "8080")
            compare(findChild(screen, "protocolBox").displayText, "http")
            verify(!shown(screen, "credentialFields"))
            mouseClick(findChild(screen, "authSwitch"))
            verify(shown(screen, "credentialFields"))
            compare(findChild(screen, "passwordField").echoMode, TextInput.Password)

            mouseClick(findChild(screen, "saveProfileButton"))
            compare(findChild(screen, "nameError").text, "Required")
            compare(findChild(screen, "hostError").text, "Required")
            compare(findChild(screen, "portError").text, "Required")
            compare(holder().profiles.length, 0)
        }

        function test_a_26th_character_cannot_be_typed() {
            const screen = createTemporaryObject(screenComponent, root, {})
            const name = findChild(screen, "nameField")
            name.forceActiveFocus()
            for (let i = 0; i < 26; ++i)
                keyClick(String.fromCharCode(97 + (i % 26)))
            compare(name.text, "abcdefghijklmnopqrstuvwxy")
            compare(screen.controller.name.length, 25)
            compare(findChild(screen, "nameCounter").text, "25/25")
        }

        function test_cancelling_the_delete_dialog_changes_nothing() {
            storeThree()
            const panel = createTemporaryObject(panelComponent, root, { isEditable: true })
            panel.profiles = Qt.binding(() => holder().profiles)
            waitForRendering(panel)
            const dialog = findChild(panel, "deleteProxyDialog")
            mouseClick(findChild(findChild(panel, "profileRow_p2"), "deleteProxyButton"))
            tryCompare(dialog, "opened", true)
            compare(findChild(dialog.contentItem, "deleteProxyQuestion").text,
                    "Remove Second from your manual proxies?")
            mouseClick(findChild(dialog.contentItem, "deleteProxyCancel"))
            tryCompare(dialog, "visible", false)
            wait(50)
            compare(idsOf(holder().profiles), "p1,p2,p3")

            mouseClick(findChild(findChild(panel, "profileRow_p2"), "deleteProxyButton"))
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog.contentItem, "deleteProxyConfirm"))
            tryVerify(() => idsOf(holder().profiles) === "p1,p3")
        }

        function test_only_the_connecting_row_shows_the_spinner() {
            const state = createTemporaryObject(holderComponent, root,
                                                { activeProfileId: "p1", connectingProfileId: "p3" })
            const panel = createTemporaryObject(panelComponent, root, {
                profiles: [profile("p1", "First", {}), profile("p2", "Second", {}),
                           profile("p3", "Third", {})],
                stateHolder: state })
            waitForRendering(panel)
            const expected = [
                { id: "p1", spinner: false, enabled: true, label: "Disconnect", border: StatusColors.mint },
                { id: "p2", spinner: false, enabled: true, label: "Connect", border: StatusColors.neutral },
                { id: "p3", spinner: true, enabled: false, label: "Connect", border: StatusColors.neutral },
            ]
            for (const row of expected) {
                const item = findChild(panel, "profileRow_" + row.id)
                const button = findChild(item, "connectButton")
                compare(shown(item, "connectButtonSpinner"), row.spinner, row.id)
                compare(button.enabled, row.enabled, row.id)
                compare(button.label, row.label, row.id)
                compare(item.border.color, row.border, row.id)
                verify(!shown(item, "editProxyButton"))
            }
            verify(!shown(panel, "floatingAddProxyButton"))

            state.isPaused = true
            const active = findChild(panel, "profileRow_p1")
            compare(active.border.color, StatusColors.amber)
            compare(findChild(active, "profileProtocol").text, "HTTP  ·  PAUSED")
            compare(findChild(findChild(panel, "profileRow_p2"), "profileProtocol").text, "HTTP")

            let toggled = null
            panel.toggleRequested.connect(p => toggled = p.id)
            mouseClick(findChild(findChild(panel, "profileRow_p2"), "connectButton"))
            compare(toggled, "p2")
        }

        function test_loading_and_empty_states() {
            const loading = createTemporaryObject(panelComponent, root, { isLoading: true })
            verify(shown(loading, "profilesLoading"))
            compare(loading.height, 240)
            loading.profiles = [profile("p1", "First", {})]
            verify(!shown(loading, "profilesLoading"))
            verify(shown(loading, "profilesList"))

            const manual = createTemporaryObject(panelComponent, root, {
                isEditable: true, emptyTitle: "No manual proxies yet",
                emptyMessage: "Add a proxy profile to connect it through this device." })
            verify(shown(manual, "profilesEmpty"))
            compare(findChild(manual, "emptyPanelTitle").text, "No manual proxies yet")
            verify(shown(manual, "emptyAddProxyButton"))

            const leases = createTemporaryObject(panelComponent, root, {
                emptyTitle: "Static Lease purchase required", emptyAction: emptyActionComponent })
            verify(shown(leases, "buyStaticIpButton"))
            verify(!shown(leases, "emptyAddProxyButton"))
        }

        function test_details_sheet_without_a_result_asks_the_host() {
            ProfilesDriver.forgetHostCalls()
            const sheet = createTemporaryObject(sheetComponent, root, {})
            verify(shown(sheet, "connectionDetailsPending"))
            tryVerify(() => shown(sheet, "connectionDetailsRows"))
            verify(!shown(sheet, "connectionDetailsPending"))
            verify(ProfilesDriver.hostCalls().indexOf("inspectProxy") >= 0)
            compare(findChild(sheet, "infoRow_IP address").value, "203.0.113.9")
            compare(findChild(sheet, "infoRow_City").value, "Not supplied")
            compare(findChild(sheet, "infoRow_Speed").value, "Unavailable")
            verify(!shown(sheet, "connectionDetailsError"))
        }

        function test_details_sheet_with_a_result_shows_it_at_once() {
            ProfilesDriver.forgetHostCalls()
            const sheet = createTemporaryObject(sheetComponent, root, {
                result: { ip: "198.51.100.4", country: "France", city: "Paris", speed: "40 ms" } })
            waitForRendering(sheet)
            verify(shown(sheet, "connectionDetailsRows"))
            compare(findChild(sheet, "infoRow_City").value, "Paris")
            compare(ProfilesDriver.hostCalls().indexOf("inspectProxy"), -1)
            let closed = false
            sheet.closeRequested.connect(() => closed = true)
            mouseClick(findChild(sheet, "connectionDetailsClose"))
            verify(closed)
        }

        function test_pill_and_flag() {
            const pill = createTemporaryObject(pillComponent, root,
                                               { isConnected: true, isPaused: true })
            compare(pill.text, "PAUSED")
            compare(findChild(pill, "statusPillText").color, StatusColors.amber)
            compare(pill.border.color, StatusColors.amber)
            pill.isPaused = false
            pill.isConnected = false
            compare(pill.text, "OFFLINE")
            compare(pill.border.color, StatusColors.neutral)
            compare(findChild(pill, "statusPillText").color, StatusColors.mutedText)

            const flag = createTemporaryObject(flagComponent, root, { countryCode: "gb" })
            compare(findChild(flag, "flagText").text, "\u{1F1EC}\u{1F1E7}")
            flag.countryCode = "gbr"
            compare(findChild(flag, "flagText").text, "")
        }
    }
}
