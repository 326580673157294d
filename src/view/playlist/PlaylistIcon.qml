// The playlist screens' symbols in one colour: "plus" and "dustbin".
import QtQuick

Canvas {
    id: icon
    property string name: "plus"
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
        c.strokeStyle = color
        c.lineWidth = Math.max(1.5, s / 12)
        c.lineCap = "round"
        c.lineJoin = "round"
        c.beginPath()
        if (name === "plus") {
            c.moveTo(s * 0.5, s * 0.2); c.lineTo(s * 0.5, s * 0.8)
            c.moveTo(s * 0.2, s * 0.5); c.lineTo(s * 0.8, s * 0.5)
        } else if (name === "dustbin") {
            // Lid, handle, can and two ribs.
            c.moveTo(s * 0.2, s * 0.27); c.lineTo(s * 0.8, s * 0.27)
            c.moveTo(s * 0.4, s * 0.27); c.lineTo(s * 0.42, s * 0.16); c.lineTo(s * 0.58, s * 0.16); c.lineTo(s * 0.6, s * 0.27)
            c.moveTo(s * 0.27, s * 0.27); c.lineTo(s * 0.32, s * 0.84); c.lineTo(s * 0.68, s * 0.84); c.lineTo(s * 0.73, s * 0.27)
            c.moveTo(s * 0.44, s * 0.4); c.lineTo(s * 0.45, s * 0.72)
            c.moveTo(s * 0.56, s * 0.4); c.lineTo(s * 0.55, s * 0.72)
        }
        c.stroke()
    }
}
