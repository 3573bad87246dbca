import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// Signs in by confirming an e-mail address with the 6-character code the
// service sent to it; new codes are limited by a countdown.
FocusScope {
    id: screen

    property var routeArgument: ""
    readonly property alias controller: controller
    readonly property bool busy: controller.busy

    function submit() {
        // Takes the keyboard focus away from the field first; the code field gets it
        // back when the check is over or never started.
        focusSink.forceActiveFocus()
        controller.verify()
        screen.refocus()
    }

    function refocus() {
        if (!screen.busy && focusSink.activeFocus)
            codeField.forceActiveFocus()
    }

    onBusyChanged: screen.refocus()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // Holds the keyboard focus while nothing on the screen should.
    Item {
        id: focusSink
    }

    VerifyEmailController {
        id: controller
        routeArgument: screen.routeArgument
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, form.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: AppScrollBar {}

        FocusFollower { flickable: scroller }

        Column {
            id: form
            objectName: "verifyEmailForm"
            width: Math.min(460, scroller.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (scroller.contentHeight - implicitHeight) / 2)
            spacing: 0

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 74
                height: 74
                radius: width / 2
                color: Theme.tint(Theme.accent, 0.10)
                border.width: 1
                border.color: Theme.tint(Theme.accent, 0.22)
                Icon {
                    anchors.centerIn: parent
                    name: "mark_email_read"
                    size: 34
                    color: Theme.accent
                }
            }

            Item { width: 1; height: 24 }

            Text {
                width: parent.width
                text: "Verify your email"
                wrapMode: Text.Wrap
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
                objectName: "verifyInstruction"
                width: parent.width
                text: controller.instruction
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 14
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }

            Item { width: 1; height: 26 }

            VerifyMessage {
                objectName: "verifyError"
                width: parent.width
                visible: controller.errorMessage.length > 0
                text: controller.errorMessage
                tone: Theme.error
                iconName: "error"
            }
            Item { width: 1; height: 14; visible: controller.errorMessage.length > 0 }

            VerifyMessage {
                objectName: "verifyInfo"
                width: parent.width
                visible: controller.infoMessage.length > 0
                text: controller.infoMessage
                tone: Theme.accent
                iconName: "check_circle"
            }
            Item { width: 1; height: 14; visible: controller.infoMessage.length > 0 }

            AppTextField {
                id: codeField
                objectName: "codeField"
                width: parent.width
                leftPadding: 52
                rightPadding: 52
                focus: true
                text: controller.code
                // Our own hint: the style hides a centred field's hint while
                // it has the focus, and this one opens focused.
                placeholderText: ""
                maximumLength: 6
                horizontalAlignment: TextInput.AlignHCenter
                font.pixelSize: 26
                font.weight: Font.Bold
                font.letterSpacing: 10
                inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
                Accessible.name: "Verification code"
                Accessible.description: controller.instruction
                onTextEdited: controller.code = text
                onAccepted: screen.submit()

                Text {
                    objectName: "codeHint"
                    anchors.fill: parent
                    anchors.leftMargin: codeField.leftPadding
                    anchors.rightMargin: codeField.rightPadding
                    text: "000000"
                    visible: codeField.length === 0 && codeField.preeditText.length === 0
                    color: Theme.muted
                    font: codeField.font
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                Icon {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "password"
                    size: 22
                    color: Theme.muted
                }
            }

            Item { width: 1; height: 18 }

            PrimaryButton {
                objectName: "verifyButton"
                width: parent.width
                height: 54
                text: controller.busy ? "" : "Verify Email"
                Accessible.name: "Verify Email"
                enabled: !controller.busy
                onClicked: screen.submit()
                Spinner {
                    objectName: "verifySpinner"
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    lineWidth: 2.5
                    color: Theme.background
                    visible: controller.busy
                }
            }

            Item { width: 1; height: 10 }

            TextButton {
                objectName: "resendButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: controller.resendLabel
                Accessible.description: "Sends a new code to your email"
                enabled: controller.canResend
                opacity: enabled ? 1 : 0.55
                // The countdown disables the button at once; typing the new code
                // comes next.
                onClicked: {
                    controller.resend()
                    if (!enabled)
                        codeField.forceActiveFocus()
                }
            }

            Item { width: 1; height: 10 }

            OutlinedButton {
                objectName: "backToSignInButton"
                width: parent.width
                height: 50
                text: "Back to sign in"
                Accessible.description: "Leaves this screen for the sign-in form"
                onClicked: controller.backToSignIn()
            }
        }
    }
}
