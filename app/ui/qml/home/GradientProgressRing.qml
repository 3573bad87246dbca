import QtQuick
import Velmora.Ui

// A grey track and, above 0, an arc from the top clockwise over the fraction of
// the circle, painted with a sweep gradient (red tones when low); the centre
// text in the middle. Repaints only when the fraction or the low flag changes.
Item {
    id: ring

    property real fraction: 0
    property string centerText
    property real diameter: 80
    property bool low: false

    readonly property real strokeWidth: 7

    implicitWidth: diameter
    implicitHeight: diameter
    width: diameter
    height: diameter
    Accessible.role: Accessible.ProgressBar
    Accessible.name: centerText

    onFractionChanged: canvas.requestPaint()
    onLowChanged: canvas.requestPaint()

    Canvas {
        id: canvas
        objectName: "ringCanvas"
        anchors.fill: parent
        antialiasing: true
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const cx = width / 2
            const cy = height / 2
            const radius = Math.min(width, height) / 2 - 5
            ctx.lineWidth = ring.strokeWidth
            ctx.lineCap = "round"

            ctx.strokeStyle = Theme.tint(Theme.white, 0.10)
            ctx.beginPath()
            ctx.arc(cx, cy, radius, 0, 2 * Math.PI)
            ctx.stroke()

            const sweep = Math.max(0, Math.min(1, ring.fraction))
            if (sweep <= 0)
                return
            // Qt's conical gradient turns counter-clockwise from its start
            // angle, so the colours are laid out from the arc's end back to the top.
            const gradient = ctx.createConicalGradient(cx, cy, Math.PI / 2)
            if (ring.low) {
                gradient.addColorStop(0.0, Qt.lighter(Theme.error, 1.35))
                gradient.addColorStop(0.5, Theme.error)
                gradient.addColorStop(1.0, Qt.darker(Theme.error, 1.5))
            } else {
                gradient.addColorStop(0.0, Theme.accent)
                gradient.addColorStop(0.5, Theme.secondary)
                gradient.addColorStop(1.0, Qt.darker(Theme.accent, 1.7))
            }
            ctx.strokeStyle = gradient
            ctx.beginPath()
            const start = -Math.PI / 2
            ctx.arc(cx, cy, radius, start, start + sweep * 2 * Math.PI)
            ctx.stroke()
        }
    }

    Text {
        objectName: "ringText"
        anchors.centerIn: parent
        text: ring.centerText
        color: ring.low ? Theme.error : Theme.white
        font.family: Theme.fontFamily
        font.pixelSize: HomeFormat.ringPercentFontSize(ring.diameter)
        font.weight: Font.ExtraBold
        // The ring says it itself.
        Accessible.ignored: true
    }
}
