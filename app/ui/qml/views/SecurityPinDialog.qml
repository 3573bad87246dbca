pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Velmora.Ui

// Asks for the account's 4-digit security PIN. The real field lies almost
// invisible over the four boxes; only "Cancel" and a right PIN close the
// dialog, never Escape or a click outside it.
FocusScope {
    id: dialog

    // Set by the dialog host: which dialog this is and its callbacks.
    property int dialogId: -1
    property var arguments: ({})
    readonly property alias controller: controller

    implicitWidth: 390
    implicitHeight: card.implicitHeight
    Accessible.role: Accessible.Dialog
    Accessible.name: heading.text

    SecurityPinController {
        id: controller
        callbacks: dialog.arguments.callbacks || null
        onFinished: function(verified) {
            if (dialog.dialogId >= 0)
                AppContext.dialogs.close(dialog.dialogId, verified)
        }
        onRefocusRequested: pinField.forceActiveFocus()
    }

    Keys.onEscapePressed: function(event) { event.accepted = true }

    Rectangle {
        id: card
        objectName: "securityPinDialog"
        anchors.fill: parent
        implicitHeight: content.implicitHeight + 56
        radius: 22
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        Column {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 28
            spacing: 0

            Rectangle {
                width: 56
                height: 56
                radius: 16
                color: Theme.tint(Theme.accent, 0.12)
                border.width: 1
                border.color: Theme.tint(Theme.accent, 0.25)
                Icon {
                    anchors.centerIn: parent
                    name: "vpn_key"
                    size: 28
                    color: Theme.accent
                }
            }

            Item { width: 1; height: 18 }

            Text {
                id: heading
                objectName: "pinHeading"
                width: parent.width
                text: "Verify Security PIN"
                color: Theme.white
                font.family: Theme.fontFamily
                font.pixelSize: 21
                font.weight: Font.ExtraBold
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Item { width: 1; height: 6 }

            Text {
                width: parent.width
                text: "Enter your 4-digit PIN to continue."
                color: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 14
                wrapMode: Text.WordWrap
            }

            Item { width: 1; height: 22 }

            Item {
                id: boxes
                width: parent.width
                height: 62

                Row {
                    anchors.fill: parent
                    spacing: 9
                    Repeater {
                        model: 4
                        PinBox {
                            required property int index
                            objectName: "pinBox" + index
                            width: (boxes.width - 3 * 9) / 4
                            filled: index < controller.digitCount
                            highlighted: index === controller.highlightedBox
                            // The field's own cursor is invisible: the
                            // highlighted box shows where typing goes.
                            focused: pinField.activeFocus
                        }
                    }
                }

                TextField {
                    id: pinField
                    objectName: "pinField"
                    anchors.fill: parent
                    opacity: 0.01
                    focus: true
                    enabled: !controller.isVerifying
                    text: controller.pin
                    maximumLength: 4
                    echoMode: TextInput.Password
                    inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    validator: RegularExpressionValidator { regularExpression: /[0-9]{0,4}/ }
                    background: null
                    // A password field is announced by its placeholder once a screen
                    // reader starts after the field was made; the field is not seen.
                    placeholderText: "Security PIN"
                    Accessible.name: "Security PIN"
                    Accessible.description: "Enter your 4-digit PIN to continue."
                    onTextEdited: controller.pin = text
                    onAccepted: controller.verify()
                }
            }

            Item {
                id: errorLine
                width: parent.width
                height: controller.errorMessage.length > 0 ? errorText.implicitHeight + 12 : 18
                clip: true
                Behavior on height { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }

                Text {
                    id: errorText
                    objectName: "pinError"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    text: controller.errorMessage
                    visible: text.length > 0
                    color: Theme.error
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }

            Item { width: 1; height: 18 }

            Row {
                width: parent.width
                spacing: 10
                OutlinedButton {
                    objectName: "pinCancelButton"
                    width: (parent.width - 10) / 2
                    height: 48
                    quiet: true
                    text: "Cancel"
                    Accessible.description: "Give up signing in with the Security PIN"
                    enabled: !controller.isVerifying
                    onClicked: controller.cancel()
                }
                PrimaryButton {
                    objectName: "pinConfirmButton"
                    width: (parent.width - 10) / 2
                    height: 48
                    text: controller.isVerifying ? "" : "Confirm PIN"
                    Accessible.name: "Confirm PIN"
                    Accessible.description: controller.canConfirm || controller.isVerifying
                                            ? "" : "Available once all four digits are typed"
                    enabled: controller.canConfirm
                    onClicked: controller.verify()
                    Spinner {
                        objectName: "pinSpinner"
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        lineWidth: 2.5
                        color: Theme.background
                        visible: controller.isVerifying
                    }
                }
            }
        }
    }
}
