import QtQuick
import Velmora.Ui

// The orbit drawn while a residential connection is being secured: a faint
// ring, a gradient arc of 225° that turns once per pulse, a shorter arc that
// turns against it and a dot with a halo at the leading end. Repaints only when
// `progress` changes.
Canvas {
    id: orbit

    property real progress: 0

    readonly property color mint: "#70FFD1"
    readonly property color cyan: "#00D1FF"

    onProgressChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    Accessible.ignored: true

    function rgba(colour, alpha) {
        return Qt.rgba(colour.r, colour.g, colour.b, alpha)
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const cx = width / 2
        const cy = height / 2
        const r = Math.min(width, height) / 2 - 5
        const a = 2 * Math.PI * progress - Math.PI / 2
        const sweep = 5 * Math.PI / 4
        ctx.lineCap = "round"

        ctx.beginPath()
        ctx.arc(cx, cy, r, 0, 2 * Math.PI)
        ctx.strokeStyle = rgba(mint, 0.11)
        ctx.lineWidth = 2
        ctx.stroke()

        // The canvas's conical gradient runs against the drawing direction of
        // arcs, so the stops are laid out from its far end.
        const gradient = ctx.createConicalGradient(cx, cy, -a)
        gradient.addColorStop(0, rgba(cyan, 0))
        gradient.addColorStop(1 - 0.86, rgba(cyan, 0))
        gradient.addColorStop(1 - 0.58, cyan)
        gradient.addColorStop(1 - 0.34, mint)
        gradient.addColorStop(1, rgba(mint, 0))
        ctx.beginPath()
        ctx.arc(cx, cy, r, a, a + sweep)
        ctx.strokeStyle = gradient
        ctx.lineWidth = 3.5
        ctx.stroke()

        ctx.beginPath()
        ctx.arc(cx, cy, r - 8, -a, -a + 0.48 * Math.PI)
        ctx.strokeStyle = rgba(cyan, 0.65)
        ctx.lineWidth = 2
        ctx.stroke()

        const dotX = cx + r * Math.cos(a + sweep)
        const dotY = cy + r * Math.sin(a + sweep)
        ctx.beginPath()
        ctx.arc(dotX, dotY, 8, 0, 2 * Math.PI)
        ctx.fillStyle = rgba(mint, 0.14)
        ctx.fill()
        ctx.beginPath()
        ctx.arc(dotX, dotY, 4, 0, 2 * Math.PI)
        ctx.fillStyle = mint
        ctx.fill()
    }
}
