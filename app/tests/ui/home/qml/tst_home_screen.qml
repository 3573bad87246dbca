import QtQuick
import QtTest
import Velmora.Ui
import Velmora.Testing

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
    }
}
