// The settings menu's symbols, drawn in one colour: "heartOutline",
// "playlist", "storage", "source", "help", "settings" and "forward" (the
// arrow at the end of an entry). Drawn, so they look the same with every font.
import QtQuick

Canvas {
    id: icon
    property string name: "forward"
    property color color: "black"
    property real size: 24
    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onSizeChanged: requestPaint()

    onPaint: {
        const c = getContext("2d")
        const s = size
        c.reset()
        c.fillStyle = color
        c.strokeStyle = color
        c.lineWidth = Math.max(1.5, s / 12)
        c.lineCap = "round"
        c.lineJoin = "round"
        switch (name) {
        case "heartOutline":
            c.beginPath()
            c.moveTo(s * 0.5, s * 0.84)
            c.bezierCurveTo(s * 0.1, s * 0.58, s * 0.08, s * 0.32, s * 0.22, s * 0.22)
            c.bezierCurveTo(s * 0.34, s * 0.13, s * 0.46, s * 0.2, s * 0.5, s * 0.3)
            c.bezierCurveTo(s * 0.54, s * 0.2, s * 0.66, s * 0.13, s * 0.78, s * 0.22)
            c.bezierCurveTo(s * 0.92, s * 0.32, s * 0.9, s * 0.58, s * 0.5, s * 0.84)
            c.closePath()
            c.stroke()
            break
        case "playlist":
            c.beginPath()
            c.moveTo(s * 0.15, s * 0.25); c.lineTo(s * 0.7, s * 0.25)
            c.moveTo(s * 0.15, s * 0.42); c.lineTo(s * 0.7, s * 0.42)
            c.moveTo(s * 0.15, s * 0.59); c.lineTo(s * 0.45, s * 0.59)
            c.moveTo(s * 0.72, s * 0.42); c.lineTo(s * 0.72, s * 0.74)
            c.stroke()
            c.beginPath()
            c.arc(s * 0.64, s * 0.76, s * 0.09, 0, Math.PI * 2)
            c.fill()
            break
        case "storage":
            // Three stacked drawers, each with a dot.
            for (let i = 0; i < 3; ++i) {
                const y = s * (0.16 + 0.24 * i)
                c.strokeRect(s * 0.16, y, s * 0.68, s * 0.2)
                c.beginPath()
                c.arc(s * 0.28, y + s * 0.1, s * 0.035, 0, Math.PI * 2)
                c.fill()
            }
            break
        case "source":
            // A page with lines: the recordings' source.
            c.strokeRect(s * 0.18, s * 0.14, s * 0.64, s * 0.72)
            c.beginPath()
            c.moveTo(s * 0.32, s * 0.34); c.lineTo(s * 0.68, s * 0.34)
            c.moveTo(s * 0.32, s * 0.5); c.lineTo(s * 0.68, s * 0.5)
            c.moveTo(s * 0.32, s * 0.66); c.lineTo(s * 0.55, s * 0.66)
            c.stroke()
            break
        case "help":
            c.beginPath()
            c.arc(s * 0.5, s * 0.5, s * 0.36, 0, Math.PI * 2)
            c.stroke()
            c.beginPath()
            c.arc(s * 0.5, s * 0.4, s * 0.1, Math.PI, Math.PI * 2.4)
            c.lineTo(s * 0.5, s * 0.58)
            c.stroke()
            c.beginPath()
            c.arc(s * 0.5, s * 0.7, s * 0.035, 0, Math.PI * 2)
            c.fill()
            break
        case "settings":
            // A cog: eight teeth round a ring.
            c.save()
            c.translate(s * 0.5, s * 0.5)
            for (let i = 0; i < 8; ++i) {
                c.rotate(Math.PI / 4)
                c.fillRect(-s * 0.06, -s * 0.4, s * 0.12, s * 0.14)
            }
            c.restore()
            c.beginPath()
            c.arc(s * 0.5, s * 0.5, s * 0.24, 0, Math.PI * 2)
            c.stroke()
            c.beginPath()
            c.arc(s * 0.5, s * 0.5, s * 0.08, 0, Math.PI * 2)
            c.stroke()
            break
        case "forward":
            c.beginPath()
            c.moveTo(s * 0.38, s * 0.22); c.lineTo(s * 0.66, s * 0.5); c.lineTo(s * 0.38, s * 0.78)
            c.stroke()
            break
        }
    }
}
