import QtQuick

// A soft glow around a rounded rectangle the size of this item: solid inside, fading
// out over `glowRadius` beyond every edge, its outer corners rounded by
// `cornerRadius`. `spread` (0 to 1) is how much of the fade stays solid. Drawn once
// per size or colour (a blurred shadow of the shape), so moving, turning or scaling
// it costs nothing.
Item {
    id: glow

    property real glowRadius: 0
    property real spread: 0
    property real cornerRadius: glowRadius
    property color color: "white"
    // Moves the glow down, for a shadow under a raised surface.
    property real verticalOffset: 0

    Accessible.ignored: true

    Canvas {
        id: canvas
        // Room for the whole fade, which a blur spreads to about twice its radius.
        readonly property real margin: 2 * glow.glowRadius + 2

        x: -margin
        y: -margin + glow.verticalOffset
        width: glow.width + 2 * margin
        height: glow.height + 2 * margin
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()

        onPaint: {
            const context = getContext("2d")
            context.reset()
            const fade = glow.glowRadius * (1 - Math.max(0, Math.min(1, glow.spread)))
            const grow = glow.glowRadius - fade / 2
            const left = margin - grow
            const top = margin - grow
            const w = glow.width + 2 * grow
            const h = glow.height + 2 * grow
            const r = Math.max(0, Math.min(glow.cornerRadius - fade / 2, w / 2, h / 2))
            // The shape lies outside the canvas; only its blurred shadow lands on it.
            const away = width + 2 * margin
            context.shadowColor = glow.color
            context.shadowBlur = fade
            context.shadowOffsetX = away
            context.fillStyle = "black"
            context.beginPath()
            context.roundedRect(left - away, top, w, h, r, r)
            context.fill()
        }
    }

    onColorChanged: canvas.requestPaint()
    onGlowRadiusChanged: canvas.requestPaint()
    onSpreadChanged: canvas.requestPaint()
    onCornerRadiusChanged: canvas.requestPaint()
}
