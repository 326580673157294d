// The compact player at the bottom of a page: a progress line, the cover,
// title and artist, and the small Play/Pause and Next buttons, over a blur
// of what lies behind it. Swipe right for the previous message, left for the
// next, down to stop; a tap opens the full player when `opensPlayer` is on.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane
import Halvane.Core

Item {
    id: root

    property bool opensPlayer: true
    // The item the bar lies over; its part behind the bar is blurred. A
    // sibling of the bar (never one of its ancestors).
    property Item backdrop: null

    // Beside a docked full player (the wide window) the lists need none.
    readonly property bool shown: PageManager.processingState != Processing.Idle
                                  && PageManager.currentSong.id !== undefined
                                  && !(opensPlayer && Router.playerDocked)
    readonly property int totalSeconds: Math.trunc(PageManager.progress.total / 1000)
    readonly property int currentSeconds: Math.trunc(PageManager.progress.current / 1000)
    readonly property bool progressShown: totalSeconds > 0 && currentSeconds >= 0 && currentSeconds <= totalSeconds

    // A swipe counts past this share of the bar, or on a fling.
    readonly property real threshold: 0.4
    readonly property real minimumFlingSpeed: 300
    readonly property real flingMargin: 400

    visible: shown
    implicitHeight: shown ? 77 : 0
    height: implicitHeight
    clip: true

    Accessible.role: Accessible.Pane
    Accessible.name: S.miniPlayer

    // Decides what a finished drag does: dx, dy in pixels, vx, vy in px/s.
    function finishDrag(horizontal, dx, dy, vx, vy) {
        if (horizontal) {
            const fling = Math.abs(vx) - Math.abs(vy) >= flingMargin && Math.abs(vx) >= minimumFlingSpeed
            if (Math.abs(dx) > width * threshold || fling) {
                const toRight = Math.abs(dx) > width * threshold ? dx > 0 : vx > 0
                slideOut.to = toRight ? width : -width
                slideOut.forward = !toRight
                slideSideways.start()
                return
            }
        } else {
            const fling = vy - Math.abs(vx) >= flingMargin && vy >= minimumFlingSpeed
            if (dy > height * threshold || fling) {
                dismiss.start()
                return
            }
        }
        springBack.start()
    }

    // A new song abandons a sideways drag.
    Connections {
        target: PageManager
        function onCurrentSongChanged() {
            if (gesture.axis === 1) {
                gesture.axis = -1
                springBack.start()
            }
        }
    }

    MouseArea {
        id: gesture
        anchors.fill: parent
        enabled: root.shown
        // 0 undecided, 1 sideways, 2 vertical, -1 abandoned.
        property int axis: 0
        property point start
        property point last
        property real lastTime: 0
        property real vx: 0
        property real vy: 0
        Accessible.role: Accessible.Button
        Accessible.name: PageManager.currentSong.title !== undefined ? PageManager.currentSong.title : ""
        Accessible.onPressAction: if (root.opensPlayer) Router.push("/player")
        // A Tab stop of its own: Return or Space opens the full player.
        activeFocusOnTab: root.shown && root.opensPlayer
        Keys.onReturnPressed: Router.push("/player")
        Keys.onEnterPressed: Router.push("/player")
        Keys.onSpacePressed: Router.push("/player")

        onPressed: mouse => {
            springBack.stop()
            axis = 0
            start = Qt.point(mouse.x, mouse.y)
            last = start
            lastTime = Date.now()
            vx = vy = 0
        }
        onPositionChanged: mouse => {
            const now = Date.now()
            const dt = Math.max(1, now - lastTime) / 1000
            vx = (mouse.x - last.x) / dt
            vy = (mouse.y - last.y) / dt
            last = Qt.point(mouse.x, mouse.y)
            lastTime = now
            const dx = mouse.x - start.x
            const dy = mouse.y - start.y
            if (axis === 0 && Math.max(Math.abs(dx), Math.abs(dy)) > 8)
                axis = Math.abs(dx) >= Math.abs(dy) ? 1 : 2
            if (axis === 1)
                bar.x = dx
            else if (axis === 2)
                bar.y = Math.max(0, dy)
        }
        onReleased: mouse => {
            if (Date.now() - lastTime > 100)
                vx = vy = 0
            if (axis === 1 || axis === 2)
                root.finishDrag(axis === 1, mouse.x - start.x, mouse.y - start.y, vx, vy)
            else if (axis === -1)
                springBack.start()
        }
        onClicked: {
            if (axis === 0 && root.opensPlayer)
                Router.push("/player")
        }
    }

    Item {
        id: bar
        objectName: "swipeBar"
        width: root.width
        height: 77
        transformOrigin: Item.Bottom

        BackdropBlur {
            id: blur
            anchors.fill: parent
            backdrop: root.backdrop
            region: Qt.rect(root.x + bar.x, root.y + bar.y, bar.width, bar.height)
        }
        // Over the blur the bar's colour lets it through; without a blur
        // (no backdrop, or no shaders) it lets only a hint of what is behind.
        Rectangle {
            anchors.fill: parent
            color: Theme.surfaceContainer
            opacity: blur.blurring ? 0.72 : root.backdrop ? 0.94 : 1
        }

        Slider {
            id: line
            objectName: "progressLine"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 3
            padding: 0
            from: 0
            to: Math.max(1, root.totalSeconds)
            visible: root.progressShown
            Accessible.name: S.progress
            Binding on value {
                when: !line.pressed
                value: root.currentSeconds
            }
            onMoved: PageManager.seek(Math.round(line.value) * 1000)
            // A screen reader's steps seek by 5 % of the total, as on the full player.
            readonly property int accessibleStep: Math.max(1, Math.round(root.totalSeconds * 0.05))
            Accessible.onIncreaseAction: PageManager.seek(Math.min(root.totalSeconds, root.currentSeconds + accessibleStep) * 1000)
            Accessible.onDecreaseAction: PageManager.seek(Math.max(0, root.currentSeconds - accessibleStep) * 1000)
            background: Item {
                Rectangle {
                    width: line.visualPosition * parent.width
                    height: parent.height
                    color: Theme.secondary
                }
            }
            handle: Rectangle {
                x: line.visualPosition * (line.availableWidth - width)
                y: (line.height - height) / 2
                width: 7
                height: 7
                radius: 3.5
                color: Theme.secondary
            }
        }

        RowLayout {
            anchors.fill: parent
            anchors.topMargin: 5
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 12

            CoverImage {
                objectName: "miniCover"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: 6
                matte: Theme.surfaceContainer
                Accessible.name: S.cover
                source: PageManager.currentSong.artUri !== undefined ? PageManager.currentSong.artUri : ""
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                PlainLabel {
                    objectName: "miniTitle"
                    Layout.fillWidth: true
                    text: PageManager.currentSong.title !== undefined ? ShownText.line(PageManager.currentSong.title) : ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 15
                }
                PlainLabel {
                    objectName: "miniArtist"
                    Layout.fillWidth: true
                    // While a broken stream is opened again, that is said here.
                    text: PageManager.reconnecting ? S.reconnecting
                        : PageManager.currentSong.artist ? ShownText.line(PageManager.currentSong.artist) : ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 15 * 0.9
                    opacity: 0.75
                }
            }
            ControlButtons {
                objectName: "miniControls"
                Layout.preferredWidth: 100
                Layout.fillHeight: true
                names: ["Play/Pause", "Next"]
                small: true
            }
        }
    }

    NumberAnimation {
        id: springBack
        target: bar
        properties: "x,y"
        to: 0
        duration: 250
        easing.type: Easing.OutBack
    }
    SequentialAnimation {
        id: slideSideways
        NumberAnimation { id: slideOut; property bool forward: true; target: bar; property: "x"; duration: 150; easing.type: Easing.InQuad }
        ScriptAction { script: slideOut.forward ? PageManager.next() : PageManager.previous() }
        NumberAnimation { target: bar; property: "x"; to: 0; duration: 200; easing.type: Easing.OutQuad }
    }
    SequentialAnimation {
        id: dismiss
        ParallelAnimation {
            NumberAnimation { target: bar; property: "y"; to: 77; duration: 180 }
            NumberAnimation { target: bar; property: "scale"; to: 0.8; duration: 180 }
        }
        ScriptAction { script: PageManager.stopPlaying() }
        PropertyAction { target: bar; property: "y"; value: 0 }
        PropertyAction { target: bar; property: "scale"; value: 1 }
    }
}
