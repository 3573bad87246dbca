import QtQuick
import QtTest
import Velmora.Ui
import Velmora.Testing.Session
import "../qml/focus_walk.js" as FocusWalk

Item {
    id: root
    width: 600
    height: 600

    Component {
        id: dialogComponent
        SecurityPinDialog { width: 390 }
    }
    Component {
        id: frameComponent
        CardDialogFrame {}
    }
    Component {
        id: pinDialogScreen
        SecurityPinDialog {}
    }

    TestCase {
        name: "SecurityPinDialog"
        when: windowShown

        function typeText(text) {
            for (const character of text)
                keyClick(character)
        }

        function cleanup() {
            SessionDriver.reset()
            tryCompare(AppContext.auth, "isBusy", false, 3000)
        }

        function dialogWith(callbacks) {
            const dialog = createTemporaryObject(dialogComponent, root, {
                "arguments": callbacks ? { "callbacks": callbacks } : {}
            })
            verify(dialog)
            dialog.forceActiveFocus()
            tryVerify(() => findChild(dialog, "pinField").activeFocus)
            return dialog
        }

        function highlighted(dialog) {
            const boxes = []
            for (let i = 0; i < 4; ++i) {
                if (findChild(dialog, "pinBox" + i).highlighted)
                    boxes.push(i)
            }
            return boxes
        }

        function test_the_field_takes_four_digits_and_nothing_else() {
            const dialog = dialogWith(null)
            const confirm = findChild(dialog, "pinConfirmButton")
            compare(highlighted(dialog), [0])
            verify(!confirm.enabled)

            typeText("1a2")
            compare(dialog.controller.pin, "12")
            compare(highlighted(dialog), [2])
            verify(!confirm.enabled)

            typeText("3")
            verify(!confirm.enabled)
            typeText("4")
            verify(confirm.enabled)
            typeText("5x")
            compare(dialog.controller.pin, "1234")
            compare(findChild(dialog, "pinField").text, "1234")
            compare(highlighted(dialog), [3])
            tryCompare(findChild(dialog, "pinBox3Dot"), "scale", 1, 1000)
        }

        function test_done_with_three_digits_does_nothing() {
            const dialog = dialogWith(null)
            typeText("123")
            keyClick(Qt.Key_Return)
            verify(!dialog.controller.isVerifying)
            compare(dialog.controller.errorMessage, "")
            compare(dialog.controller.pin, "123")
        }

        function test_a_wrong_pin_empties_the_boxes_and_the_right_one_finishes() {
            SessionDriver.startPinSignIn()
            tryCompare(AppContext.auth, "isPinPending", true, 3000)
            const dialog = dialogWith(SessionDriver.pinCallbacks())
            finished.target = dialog.controller
            finished.clear()

            typeText("1111")
            keyClick(Qt.Key_Return)
            verify(!findChild(dialog, "pinCancelButton").enabled)
            tryCompare(findChild(dialog, "pinError"), "text", "The Security PIN is incorrect.", 3000)
            compare(findChild(dialog, "pinField").text, "")
            compare(highlighted(dialog), [0])
            verify(findChild(dialog, "pinField").activeFocus)
            verify(AppContext.auth.isPinPending)

            typeText("4")
            compare(dialog.controller.errorMessage, "")
            typeText("821")
            mouseClick(findChild(dialog, "pinConfirmButton"))
            finished.wait(3000)
            compare(finished.signalArguments[0][0], true)
            verify(AppContext.auth.isSignedIn)
        }

        function test_confirm_waits_for_the_fourth_digit_data() {
            return [
                { tag: "no digits", typed: "", confirm: false },
                { tag: "one digit", typed: "1", confirm: false },
                { tag: "three digits", typed: "123", confirm: false },
                { tag: "four digits", typed: "1234", confirm: true },
            ]
        }

        // The button's state as a screen reader hears it, and what Tab visits.
        function test_confirm_waits_for_the_fourth_digit(data) {
            const dialog = dialogWith(null)
            typeText(data.typed)
            const button = findChild(dialog, "pinConfirmButton")
            compare(button.enabled, data.confirm)
            const confirm = AccessibilityProbe.describe(button)
            compare(confirm.name, "Confirm PIN")
            compare(confirm.description, data.confirm ? "" : "Available once all four digits are typed")
            const names = ["pinField", "pinCancelButton"].concat(data.confirm ? ["pinConfirmButton"] : [])
            findChild(dialog, names[names.length - 1]).forceActiveFocus(Qt.TabFocusReason)
            const round = FocusWalk.tabRound(this, dialog, dialog.Window.window)
            compare(round.names, names)
            compare(round.problems, [])
        }

        function test_screen_readers_hear_the_dialog_and_the_field_data() {
            return [
                { tag: "dialog", name: "Verify Security PIN", role: Accessible.Dialog },
                { tag: "field", control: "pinField", name: "Security PIN", role: Accessible.EditableText },
                { tag: "cancel", control: "pinCancelButton", name: "Cancel", role: Accessible.Button },
            ]
        }

        function test_screen_readers_hear_the_dialog_and_the_field(data) {
            const dialog = dialogWith(null)
            const told = AccessibilityProbe.describe(data.control ? findChild(dialog, data.control) : dialog)
            compare(told.name, data.name)
            compare(told.role, data.role)
        }

        function test_keys_press_the_focused_button_data() {
            return [
                { tag: "cancel by Return", button: "pinCancelButton", key: Qt.Key_Return },
                { tag: "cancel by Enter", button: "pinCancelButton", key: Qt.Key_Enter },
                { tag: "cancel by Space", button: "pinCancelButton", key: Qt.Key_Space },
                { tag: "confirm by Space", button: "pinConfirmButton", key: Qt.Key_Space },
            ]
        }

        // Without callbacks a confirmed PIN fails at once, which shows the error line.
        function test_keys_press_the_focused_button(data) {
            const dialog = dialogWith(null)
            finished.target = dialog.controller
            finished.clear()
            typeText("1234")
            findChild(dialog, data.button).forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
            if (data.button === "pinCancelButton") {
                compare(finished.count, 1)
                compare(finished.signalArguments[0][0], false)
            } else {
                tryCompare(dialog.controller, "errorMessage",
                           "Unable to verify your Security PIN. Please try again.", 2000)
                verify(findChild(dialog, "pinField").activeFocus)
            }
        }

        function test_escape_and_clicks_outside_leave_the_dialog_open() {
            const frame = createTemporaryObject(frameComponent, root, { "screen": pinDialogScreen })
            frame.open()
            tryCompare(frame, "opened", true)
            keyClick(Qt.Key_Escape)
            mouseClick(root, 5, 5)
            verify(frame.visible)
            verify(frame.opened)
        }

        SignalSpy {
            id: finished
            signalName: "finished"
        }
    }
}
