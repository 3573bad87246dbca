import QtQuick
import QtTest
import Velmora.Ui
import Velmora.Testing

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
