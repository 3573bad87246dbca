import QtQuick
import QtTest
import Velmora.Ui
import Velmora.Testing.Session
import "../qml/focus_walk.js" as FocusWalk

Item {
    id: root
    width: 1180
    height: 820

    Component {
        id: loginComponent
        LoginScreen { width: 900; height: 820 }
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

        function screen(width, height) {
            const login = createTemporaryObject(loginComponent, root,
                                                { "width": width || 900, "height": height || 820 })
            verify(login)
            return login
        }

        function focused(login) {
            const item = login.Window.activeFocusItem
            return item ? item.objectName : ""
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

        function test_tab_visits_every_control_in_reading_order_data() {
            return FocusWalk.sizes
        }

        function test_tab_visits_every_control_in_reading_order(data) {
            const login = screen(data.width, data.height)
            login.forceActiveFocus()
            tryVerify(() => findChild(login, "emailField").activeFocus)
            findChild(login, "createAccountButton").forceActiveFocus(Qt.TabFocusReason)
            const round = FocusWalk.tabRound(this, login, login.Window.window)
            compare(round.names, controls)
            compare(round.problems, [])
            verify(!findChild(login, "loginHeading").truncated)
        }

        function test_keys_press_the_focused_control_data() {
            return [
                { tag: "eye by Return", control: "passwordVisibilityButton", key: Qt.Key_Return,
                  property: "obscurePassword", from: true, to: false },
                { tag: "eye by Space", control: "passwordVisibilityButton", key: Qt.Key_Space,
                  property: "obscurePassword", from: true, to: false },
                { tag: "remember by Return", control: "rememberMeBox", key: Qt.Key_Return,
                  property: "rememberMe", from: false, to: true },
                { tag: "remember by Enter", control: "rememberMeBox", key: Qt.Key_Enter,
                  property: "rememberMe", from: false, to: true },
                { tag: "remember by Space", control: "rememberMeBox", key: Qt.Key_Space,
                  property: "rememberMe", from: false, to: true },
                { tag: "login by Enter", control: "loginButton", key: Qt.Key_Enter,
                  property: "errorMessage", from: "", to: "Enter your email and password to continue." },
                { tag: "login by Space", control: "loginButton", key: Qt.Key_Space,
                  property: "errorMessage", from: "", to: "Enter your email and password to continue." },
                { tag: "later by Return", control: "laterButton", key: Qt.Key_Return, route: "/home" },
                { tag: "later by Space", control: "laterButton", key: Qt.Key_Space, route: "/home" },
                { tag: "forgot password by Return", control: "forgotPasswordButton", key: Qt.Key_Return,
                  clicked: true },
                { tag: "create account by Space", control: "createAccountButton", key: Qt.Key_Space,
                  clicked: true },
            ]
        }

        function test_keys_press_the_focused_control(data) {
            const login = screen()
            const control = findChild(login, data.control)
            clicked.target = control
            clicked.clear()
            control.forceActiveFocus(Qt.TabFocusReason)
            if (data.property !== undefined)
                compare(login.controller[data.property], data.from)
            keyClick(data.key)
            if (data.property !== undefined)
                compare(login.controller[data.property], data.to)
            if (data.route !== undefined)
                compare(AppContext.navigator.currentRoute, data.route)
            if (data.clicked)
                compare(clicked.count, 1)
            // A refused sign-in leaves the focus where it was.
            if (data.control === "loginButton")
                compare(focused(login), "loginButton")
        }

        // Where the fields lie in the form (which may scroll to show the focus).
        function fieldTops(login) {
            const form = findChild(login, "loginForm")
            return ["emailField", "passwordField", "loginButton"].map(
                name => findChild(login, name).mapToItem(form, 0, 0).y)
        }

        function bannerBottom(login) {
            const banner = findChild(login, "loginError")
            return banner.mapToItem(findChild(login, "loginForm"), 0, banner.height).y
        }

        function test_the_error_banner_leaves_the_form_where_it_is() {
            const login = screen(420, 560)
            const banner = findChild(login, "loginError")
            waitForRendering(login)
            const before = fieldTops(login)
            verify(!banner.visible)

            mouseClick(findChild(login, "loginButton"))
            verify(banner.visible)
            compare(fieldTops(login), before)
            // The banner lies above the fields, not over them.
            verify(bannerBottom(login) <= before[0])

            tryCompare(banner, "visible", false, 4000)
            compare(fieldTops(login), before)
        }

        function test_a_long_message_stays_in_the_banner_slot() {
            const login = screen(420, 560)
            const banner = findChild(login, "loginError")
            waitForRendering(login)
            const before = fieldTops(login)
            mouseClick(findChild(login, "emailField"))
            typeText("nobody@velmora.test")
            keyClick(Qt.Key_Tab)
            typeText("unreachable-service-pass")
            SessionDriver.dropNextSignIn()
            keyClick(Qt.Key_Return)
            tryCompare(banner, "visible", true, 5000)
            compare(findChild(login, "loginErrorText").text,
                    "Velmora could not reach the service. Check your connection and try again.")
            compare(fieldTops(login), before)
            verify(bannerBottom(login) <= before[0])
        }

        function test_screen_readers_hear_the_fields_by_their_labels_data() {
            return [
                { tag: "email", control: "emailField", name: "Email address" },
                { tag: "password", control: "passwordField", name: "Password" },
                { tag: "eye", control: "passwordVisibilityButton", name: "Show password" },
                { tag: "remember", control: "rememberMeBox", name: "Remember me" },
            ]
        }

        function test_screen_readers_hear_the_fields_by_their_labels(data) {
            const login = screen()
            const told = AccessibilityProbe.describe(findChild(login, data.control))
            compare(told.name, data.name)
            verify(!told.invisible)
        }

        function test_the_overlay_holds_the_focus_and_hides_the_form() {
            const login = screen()
            mouseClick(findChild(login, "emailField"))
            typeText("demo@velmora.test")
            keyClick(Qt.Key_Tab)
            typeText("wrong-pass")
            keyClick(Qt.Key_Return)

            const overlay = findChild(login, "verificationOverlay")
            verify(overlay.visible)
            verify(overlay.activeFocus)
            const told = AccessibilityProbe.describe(overlay)
            compare(told.name, "Login Verifying..")
            compare(told.role, Accessible.Dialog)
            compare(enabledControls(login), [])
            // The form under it is hidden from screen readers too.
            const offered = controls.filter(
                name => !AccessibilityProbe.describe(findChild(login, name)).invisible)
            compare(offered, [])
            // Tab stays on the overlay.
            keyClick(Qt.Key_Tab)
            verify(overlay.activeFocus)

            tryCompare(overlay, "visible", false, 5000)
            compare(focused(login), "passwordField")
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
    
        SignalSpy {
            id: clicked
            signalName: "clicked"
        }
    }
}
