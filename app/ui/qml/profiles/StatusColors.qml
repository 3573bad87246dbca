pragma Singleton
import QtQuick

// The status colours of the proxy views: mint for connected or active, amber for
// paused, red for disconnect actions and errors, grey for offline, and the
// neutral border for anything else.
QtObject {
    readonly property color mint: "#70FFD1"
    readonly property color amber: "#FFC857"
    readonly property color red: "#FF4D4D"
    readonly property color grey: "#4A5C5B"
    readonly property color neutral: "#142E2D"
    readonly property color mutedText: "#8B9D9C"

    // The colour of a status pill's tone ("paused", "active", "offline").
    function ofTone(tone) {
        return tone === "paused" ? amber : tone === "active" ? mint : grey
    }
}
