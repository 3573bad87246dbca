import QtQuick
import QtTest
import Velmora.Ui
import Velmora.Testing.Session
import "../qml/focus_walk.js" as FocusWalk

Item {
    id: root
    width: 1180
    height: 760

    Component {
        id: verifyComponent
        VerifyEmailScreen { width: 800; height: 760 }
    }

    TestCase {
        name: "VerifyEmailScreen"
        when: windowShown

        function typeText(text) {
            for (const character of text)
                keyClick(character)
        }

        function cleanup() {
            SessionDriver.reset()
            tryCompare(AppContext.auth, "isBusy", false, 3000)
        }

        function screenFor(address, width, height) {
            const properties = { "width": width || 800, "height": height || 760 }
            if (address !== undefined)
                properties.routeArgument = address
            const screen = createTemporaryObject(verifyComponent, root, properties)
            verify(screen)
            screen.forceActiveFocus()
            return screen
        }

        function test_the_resend_button_follows_the_countdown() {
            const screen = screenFor("unverified@velmora.test")
            const resend = findChild(screen, "resendButton")
            compare(resend.text, "Resend code in 3s")
            verify(!resend.enabled)
            tryCompare(resend, "text", "Resend code in 2s", 1000)
            verify(!resend.enabled)
            tryCompare(resend, "text", "Resend code in 1s", 1000)
            tryCompare(resend, "text", "Resend verification code", 1000)
            verify(resend.enabled)

            mouseClick(resend)
            const info = findChild(screen, "verifyInfo")
            tryCompare(info, "visible", true, 3000)
            compare(findChild(screen, "verifyInfoText").text,
                    "A fresh verification code is on its way.")
            compare(resend.text, "Resend code in 3s")
            verify(!resend.enabled)
        }

        function test_the_buttons_wait_while_the_session_holder_works() {
            const screen = screenFor("unverified@velmora.test")
            const verifyButton = findChild(screen, "verifyButton")
            verify(verifyButton.enabled)
            verify(!findChild(screen, "verifySpinner").visible)

            SessionDriver.holdSessionBusy(600)
            verify(!verifyButton.enabled)
            verify(findChild(screen, "verifySpinner").visible)
            verify(findChild(screen, "backToSignInButton").enabled)
            tryCompare(verifyButton, "enabled", true, 3000)
        }

        function test_tab_visits_the_controls_that_can_be_used_data() {
            const rows = []
            for (const size of FocusWalk.sizes) {
                rows.push({ tag: "counting down, " + size.tag, width: size.width, height: size.height,
                            wait: false, names: ["codeField", "verifyButton", "backToSignInButton"] })
                rows.push({ tag: "resend ready, " + size.tag, width: size.width, height: size.height,
                            wait: true,
                            names: ["codeField", "verifyButton", "resendButton", "backToSignInButton"] })
            }
            return rows
        }

        function test_tab_visits_the_controls_that_can_be_used(data) {
            const screen = screenFor("a.rather.long.address.for.a.narrow.window@velmora.test",
                                     data.width, data.height)
            if (data.wait)
                tryCompare(findChild(screen, "resendButton"), "enabled", true, 4000)
            findChild(screen, "backToSignInButton").forceActiveFocus(Qt.TabFocusReason)
            const round = FocusWalk.tabRound(this, screen, screen.Window.window)
            compare(round.names, data.names)
            compare(round.problems, [])
        }

        function test_keys_press_the_focused_control_data() {
            return [
                { tag: "verify by Return", control: "verifyButton", key: Qt.Key_Return,
                  error: "Enter the 6-digit code from your email.", focus: "codeField" },
                { tag: "verify by Space", control: "verifyButton", key: Qt.Key_Space,
                  error: "Enter the 6-digit code from your email.", focus: "codeField" },
                { tag: "back by Enter", control: "backToSignInButton", key: Qt.Key_Enter, route: "/login" },
                { tag: "back by Space", control: "backToSignInButton", key: Qt.Key_Space, route: "/login" },
                { tag: "resend by Return", control: "resendButton", key: Qt.Key_Return, focus: "codeField" },
            ]
        }

        function test_keys_press_the_focused_control(data) {
            AppContext.navigator.replace("/verify-email")
            const screen = screenFor("unverified@velmora.test")
            const control = findChild(screen, data.control)
            tryCompare(control, "enabled", true, 4000)
            control.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
            if (data.error !== undefined)
                compare(findChild(screen, "verifyErrorText").text, data.error)
            if (data.route !== undefined)
                compare(AppContext.navigator.currentRoute, data.route)
            if (data.focus !== undefined)
                tryVerify(() => findChild(screen, data.focus).activeFocus, 3000, data.focus + " has the focus")
        }

        function test_the_instruction_names_the_address_data() {
            return [
                { tag: "address", address: "ann@velmora.test", line: "Enter the code sent to ann@velmora.test." },
                { tag: "none", address: undefined, line: "Enter the code sent to ." },
            ]
        }

        function test_the_instruction_names_the_address(data) {
            const screen = screenFor(data.address)
            compare(findChild(screen, "verifyInstruction").text, data.line)
        }

        function test_a_short_code_shows_the_error_box() {
            const screen = screenFor("unverified@velmora.test")
            tryVerify(() => findChild(screen, "codeField").activeFocus)
            typeText("12345")
            keyClick(Qt.Key_Return)
            compare(findChild(screen, "verifyErrorText").text, "Enter the 6-digit code from your email.")
            verify(findChild(screen, "verifyError").visible)
            mouseClick(findChild(screen, "codeField"))
            typeText("67x")
            compare(findChild(screen, "codeField").text.length, 6)
        }
    }
}
