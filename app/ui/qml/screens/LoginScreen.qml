import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// Sign-in with e-mail and password, the security-PIN step when the account has
// one, remembered sign-in data, and "Later" for using the app without an
// account. While the screen or the session holder is busy every control waits.
FocusScope {
    id: screen

    property var routeArgument
    readonly property alias controller: controller
    readonly property bool busy: controller.busy

    function submit() {
        // Takes the keyboard focus away from the fields first (the overlay takes it
        // once it is up); a sign-in refused before it starts gives it back.
        const focused = screen.Window.activeFocusItem
        focusSink.forceActiveFocus()
        controller.login()
        if (!overlay.visible && focused)
            focused.forceActiveFocus()
    }

    component FieldLabel: Text {
        color: Theme.muted
        font.family: Theme.fontFamily
        font.pixelSize: 11
        font.weight: Font.ExtraBold
        font.letterSpacing: 1.4
        font.capitalization: Font.AllUppercase
    }

    component LinkButton: Button {
        id: link
        flat: true
        padding: 2
        font.family: Theme.fontFamily
        font.pixelSize: 13
        font.weight: Font.Bold
        focusPolicy: Qt.StrongFocus
        Accessible.name: text
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        contentItem: Text {
            text: link.text
            font: link.font
            color: Theme.accent
            opacity: link.enabled ? (link.hovered ? 0.85 : 1) : 0.45
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: "transparent"
            radius: 6
            FocusRing { control: link; controlRadius: 6 }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // Holds the keyboard focus while nothing on the screen should.
    Item {
        id: focusSink
    }

    LoginController {
        id: controller
    }

    Flickable {
        id: scroller
        objectName: "loginScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, form.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // Under the verification overlay the form is out of reach, and screen
        // readers should not offer it either.
        visible: !overlay.visible
        ScrollBar.vertical: AppScrollBar {}

        FocusFollower { flickable: scroller }

        Column {
            id: form
            objectName: "loginForm"
            width: Math.min(460, scroller.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (scroller.contentHeight - implicitHeight) / 2)
            spacing: 0

            Image {
                objectName: "loginLogo"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 205
                height: 38
                source: "qrc:/assets/images/logo.png"
                fillMode: Image.PreserveAspectFit
                smooth: true
                mipmap: true
                Accessible.role: Accessible.Graphic
                Accessible.name: "Velmora"
            }

            Item { width: 1; height: 34 }

            Text {
                objectName: "loginHeading"
                width: parent.width
                text: "Welcome back"
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 28
                font.weight: Font.ExtraBold
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Item { width: 1; height: 8 }

            Text {
                width: parent.width
                text: "Sign in to sync your purchased Static Lease and Residential proxy access."
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 14
                lineHeight: 1.25
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }

            Item { width: 1; height: 26 }

            // The error banner lies in a slot of its own that is always there, so that
            // the fields stay where they are when it comes and goes.
            Item {
                objectName: "loginErrorSlot"
                width: parent.width
                height: banner.slotHeight + 18

                VerifyMessage {
                    id: banner
                    objectName: "loginError"
                    width: parent.width
                    maximumLineCount: 2
                    visible: controller.errorMessage.length > 0
                    text: controller.errorMessage
                    tone: Theme.error
                    textColor: Theme.error
                    iconName: "error"
                }
            }

            FieldLabel { text: "EMAIL ADDRESS" }

            Item { width: 1; height: 8 }

            AppTextField {
                id: emailField
                objectName: "emailField"
                width: parent.width
                leftPadding: 46
                focus: true
                enabled: !screen.busy
                text: controller.email
                placeholderText: "name@example.com"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                Accessible.name: "Email address"
                KeyNavigation.tab: passwordField
                onTextEdited: controller.email = text
                onAccepted: passwordField.forceActiveFocus()

                Icon {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "alternate_email"
                    size: 20
                    color: Theme.muted
                }
            }

            Item { width: 1; height: 18 }

            FieldLabel { text: "PASSWORD" }

            Item { width: 1; height: 8 }

            AppTextField {
                id: passwordField
                objectName: "passwordField"
                width: parent.width
                leftPadding: 46
                rightPadding: 52
                enabled: !screen.busy
                text: controller.password
                placeholderText: "Enter your password"
                echoMode: controller.obscurePassword ? TextInput.Password : TextInput.Normal
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                Accessible.name: "Password"
                onTextEdited: controller.password = text
                onAccepted: screen.submit()

                Icon {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "lock"
                    size: 20
                    color: Theme.muted
                }
                IconButton {
                    objectName: "passwordVisibilityButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !screen.busy
                    iconName: controller.obscurePassword ? "visibility" : "visibility_off"
                    iconColor: Theme.muted
                    label: controller.obscurePassword ? "Show password" : "Hide password"
                    onClicked: controller.obscurePassword = !controller.obscurePassword
                }
            }

            Item { width: 1; height: 14 }

            Item {
                width: parent.width
                height: 40

                CheckBox {
                    id: rememberBox
                    objectName: "rememberMeBox"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    padding: 2
                    enabled: !screen.busy
                    checked: controller.rememberMe
                    text: "Remember me"
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: text
                    onToggled: controller.rememberMe = checked
                    // Through the controller, as a click does: toggle() alone would
                    // change only the box.
                    Keys.onReturnPressed: controller.rememberMe = !controller.rememberMe
                    Keys.onEnterPressed: controller.rememberMe = !controller.rememberMe

                    indicator: Rectangle {
                        x: rememberBox.leftPadding
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        radius: 6
                        color: rememberBox.checked ? Theme.accent : Theme.background
                        border.width: 1
                        border.color: rememberBox.checked ? Theme.accent : Theme.border
                        opacity: rememberBox.enabled ? 1 : 0.5
                        Icon {
                            anchors.centerIn: parent
                            name: "check"
                            size: 16
                            color: Theme.background
                            visible: rememberBox.checked
                        }
                        FocusRing { control: rememberBox; controlRadius: 6 }
                    }
                    contentItem: Text {
                        leftPadding: rememberBox.indicator.width + 10
                        text: rememberBox.text
                        color: Theme.white
                        opacity: rememberBox.enabled ? 1 : 0.5
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        verticalAlignment: Text.AlignVCenter
                    }
                }

                LinkButton {
                    objectName: "forgotPasswordButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Forgot password?"
                    Accessible.description: "Opens the Velmora website to reset your password"
                    enabled: !screen.busy
                    onClicked: controller.openWebsite("/forgot-password")
                }
            }

            Item { width: 1; height: 20 }

            Row {
                width: parent.width
                spacing: 12
                OutlinedButton {
                    objectName: "laterButton"
                    width: (parent.width - 12) / 2
                    height: 50
                    quiet: true
                    text: "Later"
                    Accessible.description: "Continue without signing in"
                    enabled: !screen.busy
                    onClicked: controller.continueLater()
                }
                PrimaryButton {
                    objectName: "loginButton"
                    width: (parent.width - 12) / 2
                    height: 50
                    text: "Login"
                    enabled: !screen.busy
                    onClicked: screen.submit()
                }
            }

            Item { width: 1; height: 26 }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 0
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "New to Velmora? "
                    color: Theme.muted
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
                LinkButton {
                    objectName: "createAccountButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Create an account"
                    Accessible.description: "Opens the Velmora website to register"
                    enabled: !screen.busy
                    onClicked: controller.openWebsite("/register")
                }
            }
        }
    }

    // While it is up the form is disabled, so the overlay holds the keyboard focus;
    // when it goes without leaving the screen, the focus returns to the fields.
    AuthVerificationOverlay {
        id: overlay
        objectName: "verificationOverlay"
        anchors.fill: parent
        visible: controller.isSigningIn
        onVisibleChanged: {
            if (visible)
                overlay.forceActiveFocus()
            else if (overlay.activeFocus || focusSink.activeFocus)
                passwordField.forceActiveFocus()
        }
    }

    Component.onCompleted: controller.start()
}
