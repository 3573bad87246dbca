import QtQuick
import QtTest
import Velmora.Ui

// Repeating clocks run only while their view is on screen: not in a hidden or
// minimized window, where nobody sees them move.
Item {
    id: root
    width: 200
    height: 200

    Component {
        id: windowComponent
        Window {
            width: 640
            height: 480
        }
    }
    Component {
        id: panelComponent
        ResidentialPanel { width: 560 }
    }

    TestCase {
        name: "ClocksOnScreen"
        when: windowShown

        function shownWindow() {
            const window = createTemporaryObject(windowComponent, root)
            window.show()
            tryCompare(window, "visibility", Window.Windowed)
            return window
        }

        function test_an_item_is_on_screen_only_visible_in_a_shown_window() {
            const window = shownWindow()
            const item = createTemporaryQmlObject("import QtQuick; Item {}", window.contentItem)
            verify(OnScreen.shown(item))

            item.visible = false
            verify(!OnScreen.shown(item))
            item.visible = true

            window.showMinimized()
            tryCompare(window, "visibility", Window.Minimized)
            verify(!OnScreen.shown(item))

            window.showNormal()
            tryCompare(window, "visibility", Window.Windowed)
            verify(OnScreen.shown(item))

            window.hide()
            verify(!OnScreen.shown(item))
        }

        // The connecting pulse of the residential panel as the clock to watch.
        function test_the_connecting_pulse_stops_while_the_window_is_minimized() {
            const window = shownWindow()
            const panel = createTemporaryObject(panelComponent, window.contentItem, { "busy": true })
            const moves = () => {
                const before = panel.pulse
                wait(120)
                return panel.pulse !== before
            }
            verify(moves(), "the pulse runs while connecting on screen")

            window.showMinimized()
            tryCompare(window, "visibility", Window.Minimized)
            verify(!moves(), "the pulse stands still in a minimized window")

            window.showNormal()
            tryCompare(window, "visibility", Window.Windowed)
            verify(moves(), "the pulse runs again once the window is back")

            panel.busy = false
            verify(!moves(), "the pulse stands still when nothing connects")
        }
    }
}
