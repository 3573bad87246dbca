import QtQuick
import QtQuick.Templates as T
import QtTest
import Velmora.Ui
import Velmora.Testing.Home

Item {
    id: root
    width: 1180
    height: 780

    Component {
        id: homeComponent
        HomeScreen { anchors.fill: parent }
    }

    Component {
        id: historyComponent
        HistoryTab { anchors.fill: parent }
    }

    Component {
        id: profileComponent
        ProfileTab { anchors.fill: parent }
    }

    SignalSpy {
        id: residentialChanges
        target: AppContext.app
        signalName: "changed"
    }

    TestCase {
        name: "HomeScreen"
        when: windowShown

        function cleanup() {
            resizeWindow(1180, 780)
            HomeDriver.reset()
            tryCompare(AppContext.auth, "isSignedIn", false, 3000)
        }

        function signIn() {
            HomeDriver.signIn()
            tryCompare(AppContext.auth, "isSignedIn", true, 5000)
        }

        // A settings section, laid out and drawn before it is clicked.
        function profileTab() {
            const tab = createTemporaryObject(profileComponent, root)
            verify(tab)
            waitForRendering(tab)
            return tab
        }

        function homeScreen() {
            const screen = createTemporaryObject(homeComponent, root)
            waitForRendering(screen)
            return screen
        }

        function navLabels(screen) {
            const labels = []
            for (const name of ["Connections", "History", "Settings"]) {
                const item = findChild(screen, "navItem_" + name)
                if (item && item.visible)
                    labels.push(item.label)
            }
            return labels
        }

        function test_manual_mode_offers_only_the_manual_workspace() {
            const screen = homeScreen()
            compare(navLabels(screen), ["Connections"])
            compare(findChild(screen, "homeTitle").text, "Manual proxies")
            compare(findChild(screen, "homeSubtitle").text, "Connect with your own proxy profile.")
            verify(findChild(screen, "homeSignInButton").visible)
            verify(!findChild(screen, "quotaPill").visible)
            verify(findChild(screen, "manualModeLabel").visible)
            compare(findChild(screen, "manualModeLabel").text, "Manual mode")
            verify(!findChild(screen, "sidebarLogOutButton").visible)
        }

        function test_signed_in_shows_every_section_and_the_quota() {
            signIn()
            const screen = homeScreen()
            compare(navLabels(screen), ["Connections", "History", "Settings"])
            compare(findChild(screen, "homeTitle").text, "Proxy connections")
            verify(!findChild(screen, "homeSignInButton").visible)
            verify(findChild(screen, "quotaPill").visible)
            compare(findChild(screen, "quotaPillText").text, "6.75 GB")
            compare(findChild(screen, "accountInitial").text, "D")
            compare(findChild(screen, "accountName").text, "Demo User")

            mouseClick(findChild(screen, "navItem_Settings"))
            compare(findChild(screen, "homeTitle").text, "Settings")
            verify(findChild(screen, "profileTab").visible)
            verify(!findChild(screen, "dashboardSection").visible)
        }

        function test_selecting_history_twice_loads_it_twice() {
            signIn()
            const screen = homeScreen()
            const before = HomeDriver.requestsTo("/history")

            mouseClick(findChild(screen, "navItem_History"))
            compare(findChild(screen, "homeTitle").text, "Usage history")
            let tab = findChild(screen, "historyTab")
            verify(tab)
            tryCompare(tab.controller, "loading", false, 5000)
            compare(tab.controller.outcome, "sessions")
            compare(findChild(tab, "sessionRepeater").count, 3)
            const first = tab

            mouseClick(findChild(screen, "navItem_History"))
            tab = findChild(screen, "historyTab")
            verify(tab !== first, "a new view for the new visit")
            tryCompare(tab.controller, "loading", false, 5000)
            compare(HomeDriver.requestsTo("/history") - before, 2)

            // The one-second ticks and other sections leave the open view alone.
            mouseClick(findChild(screen, "navItem_Settings"))
            wait(1300)
            verify(findChild(screen, "historyTab") === tab)
            compare(HomeDriver.requestsTo("/history") - before, 2)
        }

        function test_pulling_the_list_down_loads_it_again() {
            signIn()
            const tab = createTemporaryObject(historyComponent, root)
            tryCompare(tab.controller, "loading", false, 5000)
            waitForRendering(tab)
            const before = HomeDriver.requestsTo("/history")
            const list = findChild(tab, "historyList")

            // A short drag is no refresh.
            mouseDrag(list, list.width / 2, 40, 0, 30, Qt.LeftButton, Qt.NoModifier, 20)
            wait(300)
            compare(HomeDriver.requestsTo("/history"), before)

            mouseDrag(list, list.width / 2, 40, 0, 260, Qt.LeftButton, Qt.NoModifier, 20)
            tryCompare(tab.controller, "loading", false, 5000)
            tryVerify(() => HomeDriver.requestsTo("/history") === before + 1, 3000)
            compare(tab.controller.outcome, "sessions")
        }

        function test_the_sticky_duration_follows_the_rotation() {
            signIn()
            const tab = profileTab()
            const defaults = findChild(tab, "connectionDefaults")
            verify(!defaults.visible, "closed at first")
            mouseClick(findChild(tab, "connectionDefaultsHeader"))
            verify(defaults.visible)
            const sticky = findChild(tab, "stickyDurationField")
            verify(sticky.visible)
            compare(findChild(sticky, "choiceText").text, "1 day")

            const rotation = findChild(tab, "rotationField")
            mouseClick(rotation)
            tryCompare(rotation.sheet, "opened", true, 2000)
            mouseClick(findChild(rotation.sheet.contentItem, "sheetOption_rotating"))
            tryCompare(rotation.sheet, "visible", false, 2000)
            compare(tab.controller.rotation, "rotating")
            verify(!sticky.visible)
            compare(findChild(rotation, "choiceText").text, "Rotating IP")

            mouseClick(rotation)
            tryCompare(rotation.sheet, "opened", true, 2000)
            mouseClick(findChild(rotation.sheet.contentItem, "sheetOption_sticky"))
            tryCompare(rotation.sheet, "visible", false, 2000)
            verify(sticky.visible)
        }

        function test_closing_a_choice_sheet_changes_nothing_data() {
            return [
                { tag: "close button", how: "button" },
                { tag: "escape", how: "escape" },
                { tag: "tap outside", how: "outside" },
            ]
        }

        function test_closing_a_choice_sheet_changes_nothing(data) {
            signIn()
            const tab = profileTab()
            mouseClick(findChild(tab, "connectionDefaultsHeader"))
            const field = findChild(tab, "protocolField")
            mouseClick(field)
            tryCompare(field.sheet, "opened", true, 2000)
            compare(findChild(field.sheet.contentItem, "sheetTitle").text, "Default protocol")
            residentialChanges.clear()

            if (data.how === "button")
                mouseClick(findChild(field.sheet.contentItem, "sheetCloseButton"))
            else if (data.how === "escape")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(root, 10, 10)
            tryCompare(field.sheet, "visible", false, 2000)

            compare(residentialChanges.count, 0)
            compare(tab.controller.protocol, "socks5")
        }

        function test_picking_the_current_choice_calls_the_setter() {
            signIn()
            const tab = profileTab()
            mouseClick(findChild(tab, "connectionDefaultsHeader"))
            const field = findChild(tab, "protocolField")
            mouseClick(field)
            tryCompare(field.sheet, "opened", true, 2000)
            residentialChanges.clear()
            mouseClick(findChild(field.sheet.contentItem, "sheetOption_socks5"))
            tryCompare(field.sheet, "visible", false, 2000)
            compare(residentialChanges.count, 1)
            compare(findChild(field, "choiceText").text, "SOCKS5")
        }

        function test_the_webrtc_subtitle_follows_the_switch() {
            signIn()
            const tab = profileTab()
            const toggle = findChild(tab, "webRtcSwitch")
            const subtitle = findChild(tab, "webRtcSubtitle")
            tryCompare(toggle, "enabled", true, 2000)
            verify(toggle.checked)
            compare(subtitle.text, "Enabled by default for Chrome sessions")
            mouseClick(toggle)
            tryCompare(subtitle, "text", "Disabled; Chrome may expose the direct IP", 2000)
            compare(tab.controller.webRtcProtection, false)
            mouseClick(toggle)
            tryCompare(subtitle, "text", "Enabled by default for Chrome sessions", 2000)
            verify(toggle.checked)
        }

        // A host that cannot apply the protection: the switch is off and cannot be
        // used, the subtitle and the screen reader say why, and the stored choice stays.
        function test_the_webrtc_switch_says_why_it_cannot_be_used() {
            const unavailable =
                "Not available on this system: Velmora applies WebRTC protection on macOS only."
            signIn()
            const tab = profileTab()
            const toggle = findChild(tab, "webRtcSwitch")
            const subtitle = findChild(tab, "webRtcSubtitle")
            tryCompare(toggle, "enabled", true, 2000)

            HomeDriver.hostAppliesWebRtc(false)
            // Disabled at once while the host is asked again, then with the reason.
            tryCompare(subtitle, "text", unavailable, 2000)
            compare(toggle.enabled, false)
            compare(toggle.Accessible.description, unavailable)
            verify(!toggle.checked)

            mouseClick(toggle)
            toggle.forceActiveFocus()
            keyClick(Qt.Key_Space)
            wait(50)
            verify(!toggle.checked)
            compare(tab.controller.webRtcProtection, true)
            compare(subtitle.text, unavailable)

            HomeDriver.hostAppliesWebRtc(true)
            tryCompare(toggle, "enabled", true, 2000)
            verify(toggle.checked)
            compare(toggle.Accessible.description, "Enabled by default for Chrome sessions")
        }

        // ---- Keyboard, screen reader and window sizes ------------------------------

        // The test window at `width` x `height`, as a user would size the app's window.
        function resizeWindow(width, height) {
            const window = root.Window.window
            window.width = width
            window.height = height
            root.width = width
            root.height = height
            tryCompare(root, "width", width)
            tryCompare(root, "height", height)
            waitForRendering(root)
        }

        function sceneRect(item) {
            const topLeft = item.mapToItem(null, 0, 0)
            return { x: topLeft.x, y: topLeft.y, width: item.width, height: item.height }
        }

        function lies(inner, outer) {
            return inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5
                    && inner.x + inner.width <= outer.x + outer.width + 0.5
                    && inner.y + inner.height <= outer.y + outer.height + 0.5
        }

        function overlaps(a, b) {
            return a.x < b.x + b.width - 0.5 && b.x < a.x + a.width - 0.5
                    && a.y < b.y + b.height - 0.5 && b.y < a.y + a.height - 0.5
        }

        // The scrolling area `item` lies in, if any.
        function scrollingAreaOf(item) {
            for (let up = item.parent; up; up = up.parent) {
                if (up.contentItem !== undefined && up.contentY !== undefined
                        && up.flickableDirection !== undefined)
                    return up
            }
            return null
        }

        // Presses Tab from a window without focus until the focus comes round again.
        // The names of the controls it stopped at, in order, and every stop where the
        // focused control was not wholly on screen: outside the window, or outside
        // the visible part of the area it scrolls in.
        function tabRound() {
            // No control keeps the focus, as in a window just opened.
            for (let focused = root.Window.activeFocusItem; focused; focused = root.Window.activeFocusItem) {
                if (focused === root.Window.window.contentItem)
                    break
                focused.focus = false
                if (focused.activeFocus)
                    root.Window.window.contentItem.forceActiveFocus()
            }
            const names = []
            const problems = []
            let first = null
            for (let press = 0; press < 60; ++press) {
                keyClick(Qt.Key_Tab)
                wait(0)
                const item = root.Window.activeFocusItem
                if (!item || item === first)
                    break
                first = first || item
                names.push(item.objectName)
                const rect = sceneRect(item)
                if (!lies(rect, sceneRect(root)))
                    problems.push(item.objectName + " outside the window at " + JSON.stringify(rect))
                const area = scrollingAreaOf(item)
                if (area && !lies(rect, sceneRect(area)))
                    problems.push(item.objectName + " scrolled out of view at " + JSON.stringify(rect))
                if (!item.visible || item.opacity === 0)
                    problems.push(item.objectName + " is not visible")
            }
            return { names: names, problems: problems }
        }

        function showSection(screen, label) {
            mouseClick(findChild(screen, "navItem_" + label))
            waitForRendering(screen)
        }

        readonly property var sidebarStops: ["navItem_Connections", "navItem_History",
                                             "navItem_Settings"]
        readonly property var settingsStops: ["addFundsButton", "connectionDefaultsHeader",
                                              "webRtcSwitch", "aboutLink", "privacyLink",
                                              "termsLink", "settingsLogOutButton"]
        readonly property var defaultsStops: ["protocolField", "rotationField",
                                              "stickyDurationField"]

        function test_tab_visits_every_visible_control_on_screen_data() {
            const wideSidebar = sidebarStops.concat(["sidebarLogOutButton", "quotaPill"])
            const narrowSidebar = sidebarStops.concat(["sidebarLogOutIcon", "quotaPill"])
            const withDefaults = ["addFundsButton", "connectionDefaultsHeader",
                                  ...defaultsStops, ...settingsStops.slice(2)]
            return [
                { tag: "settings 1180", width: 1180, section: "Settings",
                  expected: wideSidebar.concat(settingsStops) },
                { tag: "settings 760", width: 760, section: "Settings",
                  expected: wideSidebar.concat(settingsStops) },
                { tag: "settings 640", width: 640, section: "Settings",
                  expected: narrowSidebar.concat(settingsStops) },
                { tag: "settings 420", width: 420, section: "Settings",
                  expected: narrowSidebar.concat(settingsStops) },
                { tag: "settings 420, defaults open", width: 420, section: "Settings",
                  openDefaults: true, expected: narrowSidebar.concat(withDefaults) },
                { tag: "settings 1180, defaults open, scrolled to the end", width: 1180,
                  section: "Settings", openDefaults: true, scrolled: true,
                  expected: wideSidebar.concat(withDefaults) },
                { tag: "settings 420, scrolled to the end", width: 420, section: "Settings",
                  scrolled: true, expected: narrowSidebar.concat(settingsStops) },
                { tag: "history 1180", width: 1180, section: "History",
                  expected: wideSidebar.concat(["addDataButton"]) },
                { tag: "history 420", width: 420, section: "History",
                  expected: narrowSidebar.concat(["addDataButton"]) },
            ]
        }

        function test_tab_visits_every_visible_control_on_screen(data) {
            resizeWindow(data.width, 560)
            signIn()
            const screen = homeScreen()
            showSection(screen, data.section)
            if (data.section === "History")
                tryCompare(findChild(screen, "historyTab").controller, "loading", false, 5000)
            if (data.openDefaults)
                mouseClick(findChild(screen, "connectionDefaultsHeader"))
            if (data.scrolled) {
                const scroller = findChild(screen, "settingsScroller")
                verify(scroller.contentHeight > scroller.height, "the settings scroll at this size")
                scroller.contentY = scroller.contentHeight - scroller.height
            }
            waitForRendering(screen)

            const round = tabRound()
            compare(round.names, data.expected)
            compare(round.problems, [])
        }

        // Manual mode: the sidebar, then the top bar's "Sign in", then the dashboard.
        function test_tab_reaches_sign_in_after_the_sidebar_in_manual_mode() {
            resizeWindow(420, 560)
            const screen = homeScreen()
            const round = tabRound()
            compare(round.names.slice(0, 2), ["navItem_Connections", "homeSignInButton"])
            verify(round.names.indexOf("sidebarLogOutIcon") < 0)
            compare(round.problems, [])
        }

        function test_enter_and_space_activate_the_focused_control_data() {
            const keys = [{ name: "Space", key: Qt.Key_Space }, { name: "Return", key: Qt.Key_Return },
                          { name: "Enter", key: Qt.Key_Enter }]
            const targets = [
                { name: "navItem_History", effect: "title", expected: "Usage history" },
                { name: "connectionDefaultsHeader", effect: "defaultsOpen", expected: true },
                { name: "protocolField", effect: "sheetOpen", expected: true, openDefaults: true },
                { name: "webRtcSwitch", effect: "webRtc", expected: false },
                { name: "aboutLink", effect: "browser", expected: "/about" },
                { name: "addFundsButton", effect: "browser", expected: "/wallet" },
                { name: "quotaPill", effect: "browser", expected: "/residential-gb" },
                { name: "sidebarLogOutButton", effect: "signedOut", expected: false },
                { name: "sidebarLogOutIcon", width: 420, effect: "signedOut", expected: false },
                { name: "navItem_Connections", width: 420, effect: "title",
                  expected: "Proxy connections" },
            ]
            const rows = []
            for (const target of targets) {
                for (const key of keys)
                    rows.push(Object.assign({ tag: target.name + " " + key.name, key: key.key }, target))
            }
            return rows
        }

        function test_enter_and_space_activate_the_focused_control(data) {
            resizeWindow(data.width || 1180, 560)
            signIn()
            const screen = homeScreen()
            showSection(screen, "Settings")
            const tab = findChild(screen, "profileTab")
            tryCompare(findChild(screen, "webRtcSwitch"), "enabled", true, 2000)
            if (data.openDefaults)
                mouseClick(findChild(screen, "connectionDefaultsHeader"))
            const control = findChild(screen, data.name)
            verify(control.visible && control.enabled, data.name)
            control.forceActiveFocus(Qt.TabFocusReason)
            const opened = HomeDriver.openedInBrowser().length

            keyClick(data.key)

            if (data.effect === "title") {
                compare(findChild(screen, "homeTitle").text, data.expected)
            } else if (data.effect === "defaultsOpen") {
                compare(tab.defaultsOpen, data.expected)
                verify(findChild(tab, "protocolField").visible)
                compare(control.Accessible.name, "Collapse connection defaults")
            } else if (data.effect === "sheetOpen") {
                tryCompare(control.sheet, "opened", data.expected, 2000)
                keyClick(Qt.Key_Escape)
                tryCompare(control.sheet, "visible", false, 2000)
                tryCompare(root.Window, "activeFocusItem", control)
            } else if (data.effect === "webRtc") {
                tryCompare(tab.controller, "webRtcProtection", data.expected, 2000)
            } else if (data.effect === "browser") {
                tryVerify(() => HomeDriver.openedInBrowser().length === opened + 1, 3000)
                const address = decodeURIComponent(HomeDriver.openedInBrowser()[opened])
                verify(address.indexOf(data.expected) >= 0, address)
            } else if (data.effect === "signedOut") {
                tryCompare(AppContext.auth, "isSignedIn", data.expected, 5000)
            }
        }

        // A choice sheet takes the focus on the current choice, keeps Tab inside, picks
        // with the keyboard and gives the focus back to its field.
        function test_a_choice_sheet_is_a_named_dialog_used_by_keyboard() {
            resizeWindow(760, 560)
            signIn()
            const tab = profileTab()
            mouseClick(findChild(tab, "connectionDefaultsHeader"))
            const field = findChild(tab, "protocolField")
            field.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryCompare(field.sheet, "opened", true, 2000)

            const body = findChild(field.sheet.contentItem, "sheetBody")
            compare(body.Accessible.role, Accessible.Dialog)
            compare(body.Accessible.name, "Default protocol")
            const current = root.Window.activeFocusItem as T.Control
            compare(current.objectName, "sheetOption_socks5")
            verify(current.visualFocus, "the ring shows for a sheet opened from the keyboard")

            const seen = []
            for (let press = 0; press < 5; ++press) {
                keyClick(Qt.Key_Tab)
                seen.push(root.Window.activeFocusItem.objectName)
            }
            compare(seen, ["sheetOption_http", "sheetOption_https", "sheetCloseButton",
                           "sheetOption_socks5", "sheetOption_http"])

            keyClick(Qt.Key_Return)
            tryCompare(field.sheet, "visible", false, 2000)
            compare(tab.controller.protocol, "http")
            tryCompare(root.Window, "activeFocusItem", field)
            verify(field.visualFocus)
            compare(field.Accessible.name, "Default protocol: HTTP")
        }

        // The longest sheet in the lowest window: it fits and its last choice scrolls
        // into view when Tab reaches it.
        function test_a_sheet_taller_than_the_window_scrolls_data() {
            return [
                { tag: "420 x 560", width: 420, height: 560 },
                { tag: "1180 x 560", width: 1180, height: 560 },
            ]
        }

        function test_a_sheet_taller_than_the_window_scrolls(data) {
            resizeWindow(data.width, data.height)
            signIn()
            const tab = profileTab()
            mouseClick(findChild(tab, "connectionDefaultsHeader"))
            const field = findChild(tab, "stickyDurationField")
            mouseClick(field)
            tryCompare(field.sheet, "opened", true, 2000)
            verify(field.sheet.height <= data.height, "the sheet fits in the window")
            verify(lies(sceneRect(findChild(field.sheet.contentItem, "sheetTitle")), sceneRect(root)))
            const last = findChild(field.sheet.contentItem, "sheetOption_7d")
            verify(!lies(sceneRect(last), sceneRect(root)), "the last choice starts out of view "
                   + JSON.stringify([sceneRect(last), sceneRect(root), field.sheet.height, field.sheet.y, root.Window.window.height]))

            for (let press = 0; press < 12 && root.Window.activeFocusItem !== last; ++press)
                keyClick(Qt.Key_Tab)
            compare(root.Window.activeFocusItem, last)
            waitForRendering(root)
            const choices = findChild(field.sheet.contentItem, "sheetChoices")
            verify(lies(sceneRect(last), sceneRect(choices)), JSON.stringify(sceneRect(last)))
            keyClick(Qt.Key_Space)
            tryCompare(tab.controller, "stickyLifetime", "7d", 2000)
        }

        function test_the_window_sizes_lay_the_home_window_out_data() {
            return [
                { tag: "420", width: 420, collapsed: true },
                { tag: "640", width: 640, collapsed: true },
                { tag: "759", width: 759, collapsed: true },
                { tag: "760", width: 760, collapsed: false },
                { tag: "1180", width: 1180, collapsed: false },
            ]
        }

        function test_the_window_sizes_lay_the_home_window_out(data) {
            resizeWindow(data.width, 560)
            signIn()
            const screen = homeScreen()

            // The sidebar: icons only below the breakpoint, each still named for its
            // section and explained by a tooltip.
            for (const label of ["Connections", "History", "Settings"]) {
                const item = findChild(screen, "navItem_" + label)
                compare(item.collapsed, data.collapsed, label)
                compare(findChild(item, "navLabel").visible, !data.collapsed, label)
                compare(item.Accessible.name, label)
                verify(item.width >= 40, label)
            }
            // The keyboard shows the tooltip as the mouse does, beside the icon.
            const historyEntry = findChild(screen, "navItem_History")
            historyEntry.forceActiveFocus(Qt.TabFocusReason)
            const tip = findChild(historyEntry, "navTip")
            tryCompare(tip, "visible", data.collapsed)
            compare(tip.text, "History")
            if (data.collapsed)
                verify(!overlaps(sceneRect(tip.contentItem), sceneRect(findChild(screen, "navItem_Connections"))))
            compare(findChild(screen, "sidebarLogOutButton").visible, !data.collapsed)
            compare(findChild(screen, "sidebarLogOutIcon").visible, data.collapsed)
            compare(findChild(screen, "sidebarLogOutIcon").Accessible.name, "Log out")

            // The top bar: whole titles beside the pill.
            for (const label of ["Connections", "History", "Settings"]) {
                showSection(screen, label)
                const title = findChild(screen, "homeTitle")
                verify(!title.truncated, label)
                verify(!overlaps(sceneRect(title), sceneRect(findChild(screen, "quotaPill"))), label)
                verify(!overlaps(sceneRect(findChild(screen, "homeSubtitle")),
                                 sceneRect(findChild(screen, "quotaPill"))), label)
            }

            // The history's quota card and session cards: figures apart from the ring
            // and the amounts.
            showSection(screen, "History")
            const history = findChild(screen, "historyTab")
            tryCompare(history.controller, "loading", false, 5000)
            waitForRendering(screen)
            verify(!overlaps(sceneRect(findChild(history, "quotaRemaining")),
                             sceneRect(findChild(history, "quotaRing"))))
            verify(!overlaps(sceneRect(findChild(history, "quotaTotal")),
                             sceneRect(findChild(history, "quotaRing"))))
            const sessions = findChild(history, "historySessions")
            for (const name of ["sessionCountry", "sessionLocation", "sessionDate"]) {
                const text = findChild(sessions, name)
                verify(!overlaps(sceneRect(text), sceneRect(findChild(sessions, "sessionUsedBlock"))),
                       name)
                verify(lies(sceneRect(text), sceneRect(history)), name)
            }

            // The settings' wallet: the figure apart from "Add funds", both inside.
            showSection(screen, "Settings")
            const figure = findChild(screen, "walletFigure")
            const addFunds = findChild(screen, "addFundsButton")
            verify(!overlaps(sceneRect(figure), sceneRect(addFunds)))
            verify(lies(sceneRect(addFunds), sceneRect(findChild(screen, "accountCard"))))
        }

        // What a screen reader hears for the drawn-only history cards.
        function test_history_cards_read_as_sentences() {
            signIn()
            const tab = createTemporaryObject(historyComponent, root)
            tryCompare(tab.controller, "loading", false, 5000)
            const summary = findChild(tab, "quotaSummary")
            compare(summary.Accessible.role, Accessible.StaticText)
            compare(summary.Accessible.name, "Residential data remaining: 6.75 GB of 10.00 GB, 68%")
            const card = findChild(tab, "sessionRepeater").itemAt(0)
            compare(card.Accessible.role, Accessible.StaticText)
            compare(card.Accessible.name, tab.controller.sessions[0].spokenText)
            verify(card.Accessible.name.indexOf(findChild(card, "sessionUsed").text) > 0)
        }

        // A failed load offers "Try again" by mouse and keyboard, and the refresh keys
        // reload while the history is shown, and only then.
        function test_history_reloads_after_a_failure_data() {
            return [
                { tag: "Try again clicked", how: "click", reloads: true },
                { tag: "Try again, Space", how: Qt.Key_Space, reloads: true },
                { tag: "Try again, Return", how: Qt.Key_Return, reloads: true },
                { tag: "F5", how: "F5", reloads: true },
                { tag: "Ctrl+R", how: "Ctrl+R", reloads: true },
                { tag: "F5 with Settings shown", how: "F5", showSettings: true, reloads: false },
            ]
        }

        function test_history_reloads_after_a_failure(data) {
            signIn()
            const screen = homeScreen()
            HomeDriver.failNext("/history")
            showSection(screen, "History")
            const tab = findChild(screen, "historyTab")
            tryCompare(tab.controller, "outcome", "unavailable", 5000)
            const retry = findChild(tab, "historyRetryButton")
            verify(retry.visible)
            compare(retry.Accessible.name, "Try again")
            const before = HomeDriver.requestsTo("/history")
            if (data.showSettings)
                showSection(screen, "Settings")

            if (data.how === "click") {
                mouseClick(retry)
            } else if (data.how === "F5") {
                keyClick(Qt.Key_F5)
            } else if (data.how === "Ctrl+R") {
                keyClick(Qt.Key_R, Qt.ControlModifier)
            } else {
                retry.forceActiveFocus(Qt.TabFocusReason)
                keyClick(data.how)
            }

            if (!data.reloads) {
                wait(300)
                compare(HomeDriver.requestsTo("/history"), before)
                compare(tab.controller.outcome, "unavailable")
                return
            }
            tryCompare(tab.controller, "outcome", "sessions", 5000)
            compare(HomeDriver.requestsTo("/history"), before + 1)
            verify(!retry.visible)
            if (typeof data.how === "number") {
                // The focus went on from the vanished button to the card's own action.
                tryCompare(root.Window, "activeFocusItem", findChild(tab, "addDataButton"))
                verify(findChild(tab, "addDataButton").visualFocus)
            }
        }

        // A reload that fails again keeps the keyboard user on "Try again".
        function test_try_again_keeps_the_focus_when_the_load_fails_again() {
            signIn()
            HomeDriver.failNext("/history")
            const tab = createTemporaryObject(historyComponent, root)
            tryCompare(tab.controller, "outcome", "unavailable", 5000)
            const retry = findChild(tab, "historyRetryButton")
            retry.forceActiveFocus(Qt.TabFocusReason)
            HomeDriver.failNext("/history")
            const before = HomeDriver.requestsTo("/history")
            keyClick(Qt.Key_Space)
            tryVerify(() => HomeDriver.requestsTo("/history") === before + 1, 5000)
            tryCompare(tab.controller, "loading", false, 5000)
            compare(tab.controller.outcome, "unavailable")
            tryCompare(root.Window, "activeFocusItem", retry)
            verify(retry.visualFocus)
        }
    }
}
