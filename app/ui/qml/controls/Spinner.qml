import QtQuick
import QtQuick.Shapes
import Velmora.Ui

// A turning arc, for work in progress.
Item {
    id: spinner

    property color color: Theme.accent
    property real lineWidth: 3

    implicitWidth: 36
    implicitHeight: 36
    Accessible.role: Accessible.Indicator
    Accessible.name: "Loading"

    Shape {
        id: arc
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: spinner.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: arc.width / 2
                centerY: arc.height / 2
                radiusX: arc.width / 2 - spinner.lineWidth
                radiusY: arc.height / 2 - spinner.lineWidth
                startAngle: 0
                sweepAngle: 270
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: OnScreen.shown(spinner)
        }
    }
}
