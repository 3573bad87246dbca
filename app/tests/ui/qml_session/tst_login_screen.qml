import QtQuick
import QtTest
import Velmora.Ui
import Velmora.Testing

Item {
    id: root
    width: 900
    height: 820

    Component {
        id: loginComponent
        LoginScreen { anchors.fill: parent }
    }

    TestCase {
        name: "LoginScreen"
        when: windowShown

        function typeText(text) {
            for (const character of text)
                keyClick(character)
        }

        readonly property var controls: [
            "emailField", "passwordField", "passwordVisibilityButton", "rememberMeBox",
            "forgotPasswordButton", "laterButton", "loginButton", "createAccountButton"
        ]

        function init() {
            AppContext.navigator.replace("/login")
        }

        function cleanup() {
            SessionDriver.reset()
            tryCompare(AppContext.auth, "isBusy", false, 3000)
        }

        function screen() {
            const login = createTemporaryObject(loginComponent, root)
            verify(login)
            return login
        }

        function enabledControls(login) {
            return controls.filter(name => findChild(login, name).enabled)
        }

        function test_the_session_holder_alone_being_busy_disables_every_control() {
            const login = screen()
            compare(enabledControls(login), controls)

            SessionDriver.holdSessionBusy(700)
            verify(AppContext.auth.isBusy)
            verify(!login.controller.isSigningIn)
            compare(enabledControls(login), [])
            verify(!findChild(login, "verificationOverlay").visible)

            tryCompare(AppContext.auth, "isBusy", false, 3000)
            compare(enabledControls(login), controls)
        }

        function test_a_sign_in_covers_the_screen_then_shows_the_service_message() {
            const login = screen()
            mouseClick(findChild(login, "emailField"))
            typeText(" demo@velmora.test")
            keyClick(Qt.Key_Tab)
            typeText("wrong-pass")
            keyClick(Qt.Key_Return)

            const overlay = findChild(login, "verificationOverlay")
            verify(overlay.visible)
            compare(findChild(overlay, "verificationHeading").text, "Login Verifying..")
            compare(findChild(overlay, "verificationLine").text,
                    "Checking your Velmora credentials.")
            compare(enabledControls(login), [])

            tryCompare(overlay, "visible", false, 5000)
            const banner = findChild(login, "loginError")
            verify(banner.visible)
            compare(findChild(login, "loginErrorText").text, "Invalid email or password.")
            compare(enabledControls(login), controls)
            tryCompare(banner, "visible", false, 4000)
        }

        function test_login_with_empty_fields_explains_what_is_missing() {
            const login = screen()
            mouseClick(findChild(login, "loginButton"))
            compare(findChild(login, "loginErrorText").text,
                    "Enter your email and password to continue.")
            verify(!findChild(login, "verificationOverlay").visible)
        }

        function test_the_eye_button_shows_and_hides_the_password() {
            const login = screen()
            const field = findChild(login, "passwordField")
            const eye = findChild(login, "passwordVisibilityButton")
            compare(field.echoMode, TextInput.Password)
            compare(eye.label, "Show password")
            compare(eye.iconName, "visibility")

            mouseClick(eye)
            compare(field.echoMode, TextInput.Normal)
            compare(eye.label, "Hide password")
            compare(eye.iconName, "visibility_off")
        }

        function test_the_overlay_emblem_follows_its_clock_data() {
            return [
                { tag: "start", clock: 0, rotation: 0, scale: 1.0, scan: -38 },
                { tag: "quarter", clock: 0.25, rotation: 90, scale: 1.02, scan: -19 },
                { tag: "half", clock: 0.5, rotation: 180, scale: 1.0, scan: 0 },
                { tag: "three quarters", clock: 0.75, rotation: 270, scale: 0.98, scan: 19 },
            ]
        }

        function test_the_overlay_emblem_follows_its_clock(data) {
            const overlay = createTemporaryQmlObject(
                "import Velmora.Ui; AuthVerificationOverlay { width: 400; height: 400; visible: false }",
                root)
            overlay.clock = data.clock
            fuzzyCompare(findChild(overlay, "verificationRing").rotation, data.rotation, 1e-6)
            fuzzyCompare(findChild(overlay, "verificationBadge").scale, data.scale, 1e-6)
            fuzzyCompare(findChild(overlay, "verificationScanLine").anchors.verticalCenterOffset,
                         data.scan, 1e-6)
        }
    }
}
