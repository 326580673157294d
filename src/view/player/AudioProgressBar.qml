// The full player's progress bar: the whole bar, the buffered part, the
// played part and a round thumb, with the elapsed and total times below.
// A tap or a finished drag seeks; the keyboard and the accessibility
// increase and decrease actions move by 5 % of the total.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvane
import Halvane.Core

Item {
    id: root
    // Milliseconds.
    property real current: PageManager.progress.current
    property real buffered: PageManager.progress.buffered
    property real total: PageManager.progress.total
    readonly property real step: total * 0.05
    // Where the thumb is drawn: the dragged place while dragging.
    readonly property real shown: area.pressed ? area.dragValue : Math.max(0, Math.min(current, total))
    property color playedColor: "#1E88E5"

    implicitHeight: 40
    activeFocusOnTab: true

    Accessible.role: Accessible.Slider
    Accessible.name: S.progress
    Accessible.description: formatTime(shown) + " / " + formatTime(total)
    Accessible.onIncreaseAction: increase()
    Accessible.onDecreaseAction: decrease()
    Keys.onUpPressed: increase()
    Keys.onDownPressed: decrease()

    // "m:ss", or "h:mm:ss" from one hour on.
    function formatTime(ms) {
        const all = Math.max(0, Math.floor(ms / 1000))
        const h = Math.floor(all / 3600)
        const m = Math.floor(all % 3600 / 60)
        const s = all % 60
        const ss = String(s).padStart(2, "0")
        return h > 0 ? h + ":" + String(m).padStart(2, "0") + ":" + ss : m + ":" + ss
    }
    function seekTo(ms) {
        PageManager.seek(Math.round(Math.max(0, Math.min(ms, total))))
    }
    function increase() {
        if (total > 0)
            seekTo(current + step)
    }
    function decrease() {
        if (total > 0)
            seekTo(current - step)
    }
    function fraction(value) {
        return total > 0 ? Math.max(0, Math.min(1, value / total)) : 0
    }

    Item {
        id: track
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 6
        height: 3

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Material.foreground
            opacity: 0.15
        }
        Rectangle {
            objectName: "bufferedPart"
            height: parent.height
            width: parent.width * root.fraction(root.buffered)
            radius: height / 2
            color: Material.foreground
            opacity: 0.3
        }
        Rectangle {
            objectName: "playedPart"
            height: parent.height
            width: parent.width * root.fraction(root.shown)
            radius: height / 2
            color: root.playedColor
        }
        Rectangle {
            objectName: "thumb"
            width: 10
            height: 10
            radius: 5
            color: root.playedColor
            anchors.verticalCenter: parent.verticalCenter
            x: parent.width * root.fraction(root.shown) - width / 2
        }
    }

    MouseArea {
        id: area
        property real dragValue: 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: track.verticalCenter
        height: 24
        enabled: root.total > 0
        preventStealing: true
        function valueAt(x) { return Math.max(0, Math.min(1, x / width)) * root.total }
        onPressed: mouse => { root.forceActiveFocus(); dragValue = valueAt(mouse.x) }
        onPositionChanged: mouse => dragValue = valueAt(mouse.x)
        onReleased: mouse => root.seekTo(valueAt(mouse.x))
    }

    PlainLabel {
        objectName: "elapsedText"
        anchors.left: parent.left
        anchors.top: track.bottom
        anchors.topMargin: 10
        text: root.formatTime(root.shown)
        font.pixelSize: 12
        opacity: 0.7
    }
    PlainLabel {
        objectName: "totalText"
        anchors.right: parent.right
        anchors.top: track.bottom
        anchors.topMargin: 10
        text: root.formatTime(root.total)
        font.pixelSize: 12
        opacity: 0.7
    }
}
