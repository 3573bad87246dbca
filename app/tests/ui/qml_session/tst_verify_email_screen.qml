import QtQuick
import QtTest
import Velmora.Ui
import Velmora.Testing

Item {
    id: root
    width: 800
    height: 760

    Component {
        id: verifyComponent
        VerifyEmailScreen { anchors.fill: parent }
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

        function screenFor(address) {
            const screen = createTemporaryObject(verifyComponent, root,
                                                 address === undefined ? {} : { "routeArgument": address })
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
