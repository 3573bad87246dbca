import QtQuick
import QtTest
import Velmora.Ui
import Velmora.Testing.Profiles

Item {
    id: root
    width: 1180
    height: 780

    // Where each Tab walk starts and ends: the first stop of the window's chain.
    Item {
        id: startMark
        objectName: "startMark"
        width: 1
        height: 1
        activeFocusOnTab: true
    }

    Component {
        id: panelComponent
        ProfilesPanel { y: 10; width: 600 }
    }
    Component {
        id: screenComponent
        AddProxyScreen { anchors.fill: parent }
    }
    // The add and edit screen at a size of its own.
    Component {
        id: sizedScreenComponent
        AddProxyScreen {}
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
            holder().saveProxy(root.profile("p3", "Third", {}))
            holder().saveProxy(root.profile("p2", "Second", { protocol: "socks5", requiresAuth: true,
                                                          username: "ann", password: "s3cret",
                                                          city: "Berlin", country_code: "de" }))
            holder().saveProxy(root.profile("p1", "First", {}))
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
            compare(holder().profiles[1].city, "")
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
            storeThree()
            const panel = createTemporaryObject(panelComponent, root, {
                profiles: holder().profiles, activeProfileId: "p1", connectingProfileId: "p3" })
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

            panel.isPaused = true
            const active = findChild(panel, "profileRow_p1")
            compare(active.border.color, StatusColors.amber)
            compare(findChild(active, "profileProtocol").text, "HTTP  ·  PAUSED")
            compare(findChild(findChild(panel, "profileRow_p2"), "profileProtocol").text, "SOCKS5")

            let toggled = null
            panel.toggleRequested.connect(p => toggled = p.id)
            mouseClick(findChild(findChild(panel, "profileRow_p2"), "connectButton"))
            compare(toggled, "p2")
        }

        function test_loading_and_empty_states() {
            const loading = createTemporaryObject(panelComponent, root, { isLoading: true })
            verify(shown(loading, "profilesLoading"))
            compare(loading.height, 240)
            storeThree()
            loading.profiles = holder().profiles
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
            verify(ProfilesDriver.hostWasAsked("inspectProxy"))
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
            verify(!ProfilesDriver.hostWasAsked("inspectProxy"))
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

        // ---- Keyboard and screen reader ---------------------------------------

        // Presses Tab from the start mark until the focus comes back to it (or
        // gives up), checking that each stop lies inside `frame` and the window.
        function tabWalk(frame) {
            startMark.forceActiveFocus(Qt.TabFocusReason)
            const names = []
            for (let i = 0; i < 30; ++i) {
                keyClick(Qt.Key_Tab)
                const item = root.Window.activeFocusItem
                if (item === startMark)
                    return names
                names.push(item.Accessible.name)
                verify(item.visible && item.enabled, item.Accessible.name)
                verifyInside(item, frame)
            }
            fail("Tab never came back to the start: " + names.join(" | "))
        }

        function verifyInside(item, frame) {
            const inFrame = item.mapToItem(frame, 0, 0)
            const inWindow = item.mapToItem(null, 0, 0)
            const where = item.Accessible.name + " at " + inFrame.x + "," + inFrame.y
            verify(inFrame.x >= 0 && inFrame.y >= 0 && inFrame.x + item.width <= frame.width
                   && inFrame.y + item.height <= frame.height, where)
            verify(inWindow.x >= 0 && inWindow.y >= 0 && inWindow.x + item.width <= root.Window.width
                   && inWindow.y + item.height <= root.Window.height, where)
        }

        function test_tab_visits_each_visible_row_button_in_order_data() {
            const rowsOf = (verbs) => ["First", "Second", "Third"].reduce(
                (names, name) => names.concat(verbs.map(verb => verb + " " + name)), [])
            return [
                { tag: "manual list at 420", width: 372, editable: true,
                  expected: rowsOf(["Edit", "Delete", "Connect"]).concat(["Add manual proxy"]) },
                { tag: "manual list at 1180", width: 900, editable: true,
                  expected: rowsOf(["Edit", "Delete", "Connect"]).concat(["Add manual proxy"]) },
                { tag: "leases at 420", width: 372, editable: false,
                  expected: rowsOf(["Connect"]) },
            ]
        }

        function test_tab_visits_each_visible_row_button_in_order(data) {
            storeThree()
            const panel = createTemporaryObject(panelComponent, root, {
                width: data.width, isEditable: data.editable, activeProfileId: "",
                connectingProfileId: "", isPaused: false })
            panel.profiles = Qt.binding(() => holder().profiles)
            waitForRendering(panel)
            compare(tabWalk(panel), data.expected)
        }

        function test_row_buttons_are_named_after_their_profile_and_state() {
            storeThree()
            const panel = createTemporaryObject(panelComponent, root, {
                profiles: holder().profiles, isEditable: true, activeProfileId: "p2",
                connectingProfileId: "p3", isPaused: false })
            const expected = [
                { id: "p1", connect: "Connect First", enabled: true },
                { id: "p2", connect: "Disconnect Second", enabled: true },
                { id: "p3", connect: "Connect Third", enabled: false },
            ]
            for (const row of expected) {
                const item = findChild(panel, "profileRow_" + row.id)
                const connect = findChild(item, "connectButton")
                compare(connect.Accessible.name, row.connect, row.id)
                // A busy connect reports itself disabled, and Tab passes it by.
                compare(connect.enabled, row.enabled, row.id)
                verify(findChild(item, "deleteProxyButton").Accessible.name.endsWith(item.profile.name))
                compare(item.Accessible.name, item.profile.name)
            }
        }

        function test_enter_return_and_space_activate_a_row_button_data() {
            const rows = []
            const keys = [{ name: "Return", key: Qt.Key_Return }, { name: "Enter", key: Qt.Key_Enter },
                          { name: "Space", key: Qt.Key_Space }]
            for (const button of ["connectButton", "editProxyButton", "deleteProxyButton",
                                  "floatingAddProxyButton"]) {
                for (const key of keys)
                    rows.push({ tag: button + " by " + key.name, button: button, key: key.key })
            }
            return rows
        }

        function test_enter_return_and_space_activate_a_row_button(data) {
            storeThree()
            AppContext.navigator.replace("/home")
            const panel = createTemporaryObject(panelComponent, root, {
                profiles: holder().profiles, isEditable: true, activeProfileId: "",
                connectingProfileId: "" })
            waitForRendering(panel)
            let toggled = ""
            panel.toggleRequested.connect(p => toggled = p.id)
            const row = findChild(panel, "profileRow_p2")
            const button = findChild(data.button === "floatingAddProxyButton" ? panel : row, data.button)
            button.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
            const dialog = findChild(panel, "deleteProxyDialog")
            switch (data.button) {
            case "connectButton":
                compare(toggled, "p2")
                break
            case "editProxyButton":
                compare(AppContext.navigator.currentRoute, "/add-proxy")
                break
            case "deleteProxyButton":
                tryCompare(dialog, "opened", true)
                compare(dialog.profile.id, "p2")
                dialog.close()
                tryCompare(dialog, "visible", false)
                break
            default:
                compare(AppContext.navigator.currentRoute, "/add-proxy")
            }
            if (data.button !== "connectButton")
                compare(toggled, "")
            AppContext.navigator.replace("/home")
        }

        function test_the_delete_dialog_by_keyboard_data() {
            return [
                { tag: "Return on Cancel keeps it", tabs: 0, key: Qt.Key_Return, remaining: "p1,p2,p3" },
                { tag: "Space on Cancel keeps it", tabs: 0, key: Qt.Key_Space, remaining: "p1,p2,p3" },
                { tag: "Escape keeps it", tabs: 1, key: Qt.Key_Escape, remaining: "p1,p2,p3" },
                { tag: "Enter on Delete removes it", tabs: 1, key: Qt.Key_Enter, remaining: "p1,p3" },
                { tag: "Space on Delete removes it", tabs: 1, key: Qt.Key_Space, remaining: "p1,p3" },
                { tag: "Tab wraps to Cancel", tabs: 2, key: Qt.Key_Return, remaining: "p1,p2,p3" },
            ]
        }

        function test_the_delete_dialog_by_keyboard(data) {
            storeThree()
            const panel = createTemporaryObject(panelComponent, root, { isEditable: true })
            panel.profiles = Qt.binding(() => holder().profiles)
            waitForRendering(panel)
            const dialog = findChild(panel, "deleteProxyDialog")
            panel.requestDelete(holder().profiles[1])
            tryCompare(dialog, "opened", true)
            const body = findChild(dialog.contentItem, "deleteProxyBody")
            compare(body.Accessible.role, Accessible.Dialog)
            compare(body.Accessible.name, "Delete proxy?")
            const cancel = findChild(dialog.contentItem, "deleteProxyCancel")
            const confirm = findChild(dialog.contentItem, "deleteProxyConfirm")
            compare(confirm.Accessible.name, "Delete Second")
            // The safe answer has the focus first; Tab stays inside the dialog.
            tryVerify(() => cancel.activeFocus)
            const order = [cancel, confirm]
            for (let i = 0; i < data.tabs; ++i) {
                keyClick(Qt.Key_Tab)
                verify(order[(i + 1) % 2].activeFocus, "stop " + (i + 1))
                verifyInside(order[(i + 1) % 2], root)
            }
            keyClick(data.key)
            tryCompare(dialog, "visible", false)
            tryVerify(() => idsOf(holder().profiles) === data.remaining)
            wait(50)
            compare(idsOf(holder().profiles), data.remaining)
        }

        function test_tab_follows_the_form_in_reading_order_data() {
            const start = ["Back", "Profile Name", "Host", "Port", "Protocol", "Requires Authentication"]
            return [
                { tag: "420 x 560", width: 420, height: 560, auth: false,
                  expected: [...start, "Save Profile"] },
                { tag: "420 x 560 with credentials", width: 420, height: 560, auth: true,
                  expected: [...start, "Username", "Password", "Save Profile"] },
                { tag: "760 x 560 with credentials", width: 760, height: 560, auth: true,
                  expected: [...start, "Username", "Password", "Save Profile"] },
                { tag: "1180 x 780", width: 1180, height: 780, auth: false,
                  expected: [...start, "Save Profile"] },
            ]
        }

        function test_tab_follows_the_form_in_reading_order(data) {
            const screen = createTemporaryObject(sizedScreenComponent, root,
                                                 { width: data.width, height: data.height })
            screen.controller.requiresAuth = data.auth
            waitForRendering(screen)
            // The scrolling form brings each field into view as the focus reaches it.
            compare(tabWalk(screen), data.expected)
        }

        function test_keys_work_the_form_controls_data() {
            return [
                { tag: "Return flips the switch", field: "authSwitch", key: Qt.Key_Return },
                { tag: "Enter flips the switch", field: "authSwitch", key: Qt.Key_Enter },
                { tag: "Space flips the switch", field: "authSwitch", key: Qt.Key_Space },
                { tag: "Return saves", field: "saveProfileButton", key: Qt.Key_Return },
                { tag: "Space saves", field: "saveProfileButton", key: Qt.Key_Space },
                { tag: "Return opens the protocols", field: "protocolBox", key: Qt.Key_Return },
                { tag: "Space opens the protocols", field: "protocolBox", key: Qt.Key_Space },
                { tag: "Enter goes back", field: "addProxyBackButton", key: Qt.Key_Enter },
            ]
        }

        function test_keys_work_the_form_controls(data) {
            AppContext.navigator.replace("/home")
            AppContext.navigator.push("/add-proxy")
            const screen = createTemporaryObject(sizedScreenComponent, root, { width: 420, height: 560 })
            waitForRendering(screen)
            const control = findChild(screen, data.field)
            control.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
            switch (data.field) {
            case "authSwitch":
                verify(screen.controller.requiresAuth)
                verify(shown(screen, "credentialFields"))
                break
            case "saveProfileButton":
                compare(findChild(screen, "nameError").text, "Required")
                // The keyboard lands on the first field to fix, scrolled into view.
                const name = findChild(screen, "nameField")
                verify(name.activeFocus)
                verifyInside(name, screen)
                break
            case "protocolBox":
                tryCompare(control.popup, "opened", true)
                keyClick(Qt.Key_Down)
                keyClick(Qt.Key_Return)
                tryCompare(control.popup, "visible", false)
                compare(screen.controller.protocol, "https")
                break
            default:
                compare(AppContext.navigator.currentRoute, "/home")
            }
            AppContext.navigator.replace("/home")
        }

        function test_credential_fields_are_named_by_their_labels() {
            const screen = createTemporaryObject(screenComponent, root, {})
            screen.controller.requiresAuth = true
            const password = findChild(screen, "passwordField")
            compare(password.Accessible.name, "Password")
            compare(password.echoMode, TextInput.Password)
            compare(findChild(screen, "usernameField").Accessible.name, "Username")
        }

        function test_details_sheet_is_a_dialog_that_scrolls_when_short_data() {
            return [
                { tag: "420 x 560", width: 372, height: 300 },
                { tag: "1180 x 780", width: 520, height: 700 },
            ]
        }

        function test_details_sheet_is_a_dialog_that_scrolls_when_short(data) {
            const sheet = createTemporaryObject(sheetComponent, root, {
                width: data.width, height: data.height,
                result: { ip: "198.51.100.4", country: "France", city: "Paris", speed: "40 ms" } })
            tryVerify(() => shown(sheet, "connectionDetailsRows"))
            compare(sheet.Accessible.role, Accessible.Dialog)
            compare(sheet.Accessible.name, "Proxy connected")
            compare(findChild(sheet, "infoRow_City").Accessible.name, "City: Paris")
            startMark.forceActiveFocus(Qt.TabFocusReason)
            const names = []
            for (const expected of ["Close", "Check Full IP Info", "Check IP Reputation"]) {
                keyClick(Qt.Key_Tab)
                const item = root.Window.activeFocusItem
                compare(item.Accessible.name, expected)
                verifyInside(item, sheet)
            }
            const scroller = findChild(sheet, "connectionDetailsScroller")
            compare(scroller.contentHeight > scroller.height, data.height < 400)
        }

        function test_the_focus_survives_the_list_being_made_anew_data() {
            return [
                { tag: "a change of the list keeps it on the same button", focusRow: "p2",
                  button: "connectButton", change: "save", row: "p2", expected: "connectButton" },
                { tag: "a deleted row hands it to the row that took its place", focusRow: "p2",
                  button: "deleteProxyButton", change: "delete", row: "p3", expected: "deleteProxyButton" },
                { tag: "a deleted last row hands it to the row above", focusRow: "p3",
                  button: "deleteProxyButton", change: "delete", row: "p2", expected: "deleteProxyButton" },
                { tag: "a focus moved elsewhere is left alone", focusRow: "p2",
                  button: "connectButton", change: "leave", row: "", expected: "startMark" },
            ]
        }

        function test_the_focus_survives_the_list_being_made_anew(data) {
            storeThree()
            const panel = createTemporaryObject(panelComponent, root, { isEditable: true })
            panel.profiles = Qt.binding(() => holder().profiles)
            waitForRendering(panel)
            findChild(findChild(panel, "profileRow_" + data.focusRow), data.button)
                .forceActiveFocus(Qt.TabFocusReason)
            if (data.change === "delete") {
                const dialog = findChild(panel, "deleteProxyDialog")
                keyClick(Qt.Key_Space)
                tryCompare(dialog, "opened", true)
                tryVerify(() => findChild(dialog.contentItem, "deleteProxyCancel").activeFocus)
                keyClick(Qt.Key_Tab)
                keyClick(Qt.Key_Space)
                tryVerify(() => findChild(panel, "profileRow_" + data.focusRow) === null)
            } else {
                if (data.change === "leave")
                    startMark.forceActiveFocus(Qt.TabFocusReason)
                const before = findChild(panel, "profileRow_p1")
                holder().saveProxy(root.profile("p1", "First again", {}))
                tryVerify(() => findChild(panel, "profileRow_p1") !== before)
            }
            const expected = data.row === "" ? startMark
                                             : findChild(findChild(panel, "profileRow_" + data.row), data.expected)
            tryVerify(() => expected.activeFocus, 1000, "focus on " + root.Window.activeFocusItem)
        }
    }
}
