// The small symbols of the listening-history screen, drawn in one colour:
// "note" (a music note), "refresh" (a circular arrow), "copy" (two sheets)
// and "lock" (a padlock). Drawn, so they look the same with every font.
import QtQuick

Canvas {
    id: icon
    property string name: "note"
    property color color: "black"
    property real size: 20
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
        case "note":
            c.beginPath()
            c.ellipse(s * 0.18, s * 0.62, s * 0.32, s * 0.24)
            c.fill()
            c.beginPath()
            c.moveTo(s * 0.48, s * 0.74); c.lineTo(s * 0.48, s * 0.12); c.lineTo(s * 0.8, s * 0.28)
            c.stroke()
            break
        case "refresh":
            c.beginPath()
            c.arc(s * 0.5, s * 0.5, s * 0.32, -Math.PI * 0.35, Math.PI * 1.5, false)
            c.stroke()
            c.beginPath()
            c.moveTo(s * 0.5, s * 0.04); c.lineTo(s * 0.72, s * 0.18); c.lineTo(s * 0.5, s * 0.32)
            c.closePath()
            c.fill()
            break
        case "copy":
            c.strokeRect(s * 0.32, s * 0.3, s * 0.5, s * 0.58)
            c.beginPath()
            c.moveTo(s * 0.18, s * 0.7); c.lineTo(s * 0.18, s * 0.12); c.lineTo(s * 0.62, s * 0.12)
            c.stroke()
            break
        case "lock":
            c.fillRect(s * 0.2, s * 0.45, s * 0.6, s * 0.45)
            c.beginPath()
            c.moveTo(s * 0.32, s * 0.45); c.lineTo(s * 0.32, s * 0.3)
            c.arc(s * 0.5, s * 0.3, s * 0.18, Math.PI, 0, false)
            c.lineTo(s * 0.68, s * 0.45)
            c.stroke()
            break
        }
    }
}
