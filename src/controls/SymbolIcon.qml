// A symbol drawn in one colour. The player's: "previous", "next", "play",
// "pause", "repeat", "repeatOne", "shuffle", "close" (a downward chevron),
// "more" (three dots). The lists': "heart", "heartOutline", "playlistAdd",
// "playlist", "plus", "dustbin", "search" (a magnifier), "back" (a left
// arrow), "forward" (a right chevron), "clear" (a cross). The settings':
// "storage", "source", "help", "settings" (a cog), "darkMode" (a crescent),
// "language" (a globe), "info", "check" (a tick), "download" (an arrow
// onto a tray). The listening record's:
// "note", "refresh", "copy", "lock" (a padlock). Drawn, so it looks the
// same with every installed font.
import QtQuick

Canvas {
    id: icon
    property string name: "play"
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
        function tri(x0, dir) {
            c.beginPath()
            if (dir > 0) {
                c.moveTo(x0, s * 0.2); c.lineTo(x0 + s * 0.5, s * 0.5); c.lineTo(x0, s * 0.8)
            } else {
                c.moveTo(x0 + s * 0.5, s * 0.2); c.lineTo(x0, s * 0.5); c.lineTo(x0 + s * 0.5, s * 0.8)
            }
            c.closePath()
            c.fill()
        }
        switch (name) {
        case "play":
            c.beginPath()
            c.moveTo(s * 0.28, s * 0.15); c.lineTo(s * 0.85, s * 0.5); c.lineTo(s * 0.28, s * 0.85)
            c.closePath(); c.fill()
            break
        case "pause":
            c.fillRect(s * 0.24, s * 0.18, s * 0.17, s * 0.64)
            c.fillRect(s * 0.59, s * 0.18, s * 0.17, s * 0.64)
            break
        case "previous":
            c.fillRect(s * 0.18, s * 0.2, s * 0.1, s * 0.6)
            tri(s * 0.3, -1)
            break
        case "next":
            tri(s * 0.22, 1)
            c.fillRect(s * 0.72, s * 0.2, s * 0.1, s * 0.6)
            break
        case "repeat":
        case "repeatOne":
            c.beginPath()
            c.moveTo(s * 0.2, s * 0.55); c.lineTo(s * 0.2, s * 0.32); c.lineTo(s * 0.75, s * 0.32)
            c.moveTo(s * 0.63, s * 0.2); c.lineTo(s * 0.77, s * 0.32); c.lineTo(s * 0.63, s * 0.44)
            c.moveTo(s * 0.8, s * 0.45); c.lineTo(s * 0.8, s * 0.68); c.lineTo(s * 0.25, s * 0.68)
            c.moveTo(s * 0.37, s * 0.56); c.lineTo(s * 0.23, s * 0.68); c.lineTo(s * 0.37, s * 0.8)
            c.stroke()
            if (name === "repeatOne") {
                c.font = "bold " + Math.round(s * 0.3) + "px sans-serif"
                c.textAlign = "center"
                c.textBaseline = "middle"
                c.fillText("1", s * 0.5, s * 0.51)
            }
            break
        case "shuffle":
            c.beginPath()
            c.moveTo(s * 0.15, s * 0.3); c.lineTo(s * 0.35, s * 0.3); c.lineTo(s * 0.65, s * 0.7); c.lineTo(s * 0.85, s * 0.7)
            c.moveTo(s * 0.15, s * 0.7); c.lineTo(s * 0.35, s * 0.7); c.lineTo(s * 0.65, s * 0.3); c.lineTo(s * 0.85, s * 0.3)
            c.moveTo(s * 0.74, s * 0.2); c.lineTo(s * 0.85, s * 0.3); c.lineTo(s * 0.74, s * 0.4)
            c.moveTo(s * 0.74, s * 0.6); c.lineTo(s * 0.85, s * 0.7); c.lineTo(s * 0.74, s * 0.8)
            c.stroke()
            break
        case "close":
            c.beginPath()
            c.moveTo(s * 0.22, s * 0.38); c.lineTo(s * 0.5, s * 0.66); c.lineTo(s * 0.78, s * 0.38)
            c.stroke()
            break
        case "heart":
            c.beginPath()
            c.moveTo(s * 0.5, s * 0.84)
            c.bezierCurveTo(s * 0.1, s * 0.58, s * 0.08, s * 0.32, s * 0.22, s * 0.22)
            c.bezierCurveTo(s * 0.34, s * 0.13, s * 0.46, s * 0.2, s * 0.5, s * 0.3)
            c.bezierCurveTo(s * 0.54, s * 0.2, s * 0.66, s * 0.13, s * 0.78, s * 0.22)
            c.bezierCurveTo(s * 0.92, s * 0.32, s * 0.9, s * 0.58, s * 0.5, s * 0.84)
            c.closePath()
            c.fill()
            break
        case "playlistAdd":
            c.beginPath()
            c.moveTo(s * 0.15, s * 0.28); c.lineTo(s * 0.62, s * 0.28)
            c.moveTo(s * 0.15, s * 0.46); c.lineTo(s * 0.62, s * 0.46)
            c.moveTo(s * 0.15, s * 0.64); c.lineTo(s * 0.45, s * 0.64)
            c.moveTo(s * 0.72, s * 0.52); c.lineTo(s * 0.72, s * 0.84)
            c.moveTo(s * 0.56, s * 0.68); c.lineTo(s * 0.88, s * 0.68)
            c.stroke()
            break
        case "search":
            c.beginPath()
            c.arc(s * 0.42, s * 0.42, s * 0.22, 0, Math.PI * 2)
            c.moveTo(s * 0.58, s * 0.58); c.lineTo(s * 0.82, s * 0.82)
            c.stroke()
            break
        case "back":
            c.beginPath()
            c.moveTo(s * 0.8, s * 0.5); c.lineTo(s * 0.2, s * 0.5)
            c.moveTo(s * 0.45, s * 0.25); c.lineTo(s * 0.2, s * 0.5); c.lineTo(s * 0.45, s * 0.75)
            c.stroke()
            break
        case "clear":
            c.beginPath()
            c.moveTo(s * 0.27, s * 0.27); c.lineTo(s * 0.73, s * 0.73)
            c.moveTo(s * 0.73, s * 0.27); c.lineTo(s * 0.27, s * 0.73)
            c.stroke()
            break
        case "more":
            for (let i = 0; i < 3; ++i) {
                c.beginPath()
                c.arc(s * 0.5, s * (0.25 + 0.25 * i), s * 0.07, 0, Math.PI * 2)
                c.fill()
            }
            break
        case "plus":
            c.beginPath()
            c.moveTo(s * 0.5, s * 0.2); c.lineTo(s * 0.5, s * 0.8)
            c.moveTo(s * 0.2, s * 0.5); c.lineTo(s * 0.8, s * 0.5)
            c.stroke()
            break
        case "dustbin":
            // Lid, handle, can and two ribs.
            c.beginPath()
            c.moveTo(s * 0.2, s * 0.27); c.lineTo(s * 0.8, s * 0.27)
            c.moveTo(s * 0.4, s * 0.27); c.lineTo(s * 0.42, s * 0.16); c.lineTo(s * 0.58, s * 0.16); c.lineTo(s * 0.6, s * 0.27)
            c.moveTo(s * 0.27, s * 0.27); c.lineTo(s * 0.32, s * 0.84); c.lineTo(s * 0.68, s * 0.84); c.lineTo(s * 0.73, s * 0.27)
            c.moveTo(s * 0.44, s * 0.4); c.lineTo(s * 0.45, s * 0.72)
            c.moveTo(s * 0.56, s * 0.4); c.lineTo(s * 0.55, s * 0.72)
            c.stroke()
            break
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
        case "fileExport":
        case "fileImport": {
            // The user's data file: a tray, and an arrow out of it
            // (export) or into it (import).
            c.beginPath()
            c.moveTo(s * 0.16, s * 0.6); c.lineTo(s * 0.16, s * 0.84); c.lineTo(s * 0.84, s * 0.84); c.lineTo(s * 0.84, s * 0.6)
            c.stroke()
            const out = name === "fileExport"
            const tip = out ? s * 0.14 : s * 0.66
            const tail = out ? s * 0.66 : s * 0.14
            const turn = out ? s * 0.18 : -s * 0.18
            c.beginPath()
            c.moveTo(s * 0.5, tail); c.lineTo(s * 0.5, tip)
            c.moveTo(s * 0.32, tip + turn); c.lineTo(s * 0.5, tip); c.lineTo(s * 0.68, tip + turn)
            c.stroke()
            break
        }
        case "lock":
            c.fillRect(s * 0.2, s * 0.45, s * 0.6, s * 0.45)
            c.beginPath()
            c.moveTo(s * 0.32, s * 0.45); c.lineTo(s * 0.32, s * 0.3)
            c.arc(s * 0.5, s * 0.3, s * 0.18, Math.PI, 0, false)
            c.lineTo(s * 0.68, s * 0.45)
            c.stroke()
            break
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
        case "darkMode":
            // A crescent: a disc with a disc cut out of its upper right.
            c.beginPath()
            c.arc(s * 0.5, s * 0.5, s * 0.34, 0, Math.PI * 2)
            c.fill()
            c.globalCompositeOperation = "destination-out"
            c.beginPath()
            c.arc(s * 0.68, s * 0.34, s * 0.28, 0, Math.PI * 2)
            c.fill()
            c.globalCompositeOperation = "source-over"
            break
        case "language":
            // A globe: a circle, its equator, two parallels and a meridian's ellipse.
            c.beginPath()
            c.arc(s * 0.5, s * 0.5, s * 0.36, 0, Math.PI * 2)
            c.moveTo(s * 0.14, s * 0.5); c.lineTo(s * 0.86, s * 0.5)
            c.moveTo(s * 0.22, s * 0.32); c.lineTo(s * 0.78, s * 0.32)
            c.moveTo(s * 0.22, s * 0.68); c.lineTo(s * 0.78, s * 0.68)
            c.stroke()
            c.beginPath()
            c.ellipse(s * 0.34, s * 0.14, s * 0.32, s * 0.72)
            c.stroke()
            break
        case "info":
            c.beginPath()
            c.arc(s * 0.5, s * 0.5, s * 0.36, 0, Math.PI * 2)
            c.moveTo(s * 0.5, s * 0.46); c.lineTo(s * 0.5, s * 0.7)
            c.stroke()
            c.beginPath()
            c.arc(s * 0.5, s * 0.33, s * 0.035, 0, Math.PI * 2)
            c.fill()
            break
        case "download":
            // An arrow down onto a tray.
            c.beginPath()
            c.moveTo(s * 0.5, s * 0.15); c.lineTo(s * 0.5, s * 0.62)
            c.moveTo(s * 0.3, s * 0.44); c.lineTo(s * 0.5, s * 0.64); c.lineTo(s * 0.7, s * 0.44)
            c.moveTo(s * 0.2, s * 0.7); c.lineTo(s * 0.2, s * 0.82); c.lineTo(s * 0.8, s * 0.82); c.lineTo(s * 0.8, s * 0.7)
            c.stroke()
            break
        case "check":
            c.beginPath()
            c.moveTo(s * 0.2, s * 0.52); c.lineTo(s * 0.42, s * 0.74); c.lineTo(s * 0.82, s * 0.3)
            c.stroke()
            break
        }
    }
}
