import QtQuick
import Velmora.Ui

// The breathing logo: grows from 97 % to 102 % in 1.3 s and shrinks back in
// the next 1.3 s, on the ease-in-out curve, while it is shown.
Item {
    id: root

    property real size: 148
    // Whether the decoded logo stays in the image cache after this item goes; a logo
    // shown once a run (the splash screen's) need not.
    property bool cached: true

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.role: Accessible.Animation
    Accessible.name: "Velmora"

    Image {
        id: logo
        anchors.fill: parent
        // Drawn at 296 pixels: sharp at 148 on a double-density screen.
        source: "qrc:/assets/images/velmora-loading-animation.png"
        fillMode: Image.PreserveAspectFit
        smooth: true
        cache: root.cached

        // The curve is point-symmetric, so the way back is the same curve run
        // from the other end: scale(t) = 0.97 + 0.05 e(2u), u = t or 1 - t.
        SequentialAnimation on scale {
            loops: Animation.Infinite
            running: OnScreen.shown(root)
            NumberAnimation {
                from: 0.97
                to: 1.02
                duration: 1300
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
            }
            NumberAnimation {
                from: 1.02
                to: 0.97
                duration: 1300
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
            }
        }
    }
}
