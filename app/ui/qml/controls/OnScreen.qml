pragma Singleton
import QtQuick

// Whether an item is on screen: visible, in a window that is shown and not minimized.
// Clocks that repeat (spinners, the breathing logo, pulses) run only then, so that a
// hidden or minimized window costs no processor time.
QtObject {
    function shown(item) {
        const visibility = item.Window.visibility
        return item.visible && visibility !== Window.Hidden && visibility !== Window.Minimized
    }
}
