// The Play tab: the star-shaped button that plays the whole catalogue from a
// message drawn at random, over the listened counts and how to stop and skip
// (the mini player's gestures, or the docked player's buttons and keys). Both parts are made anew each time the tab is shown.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

Item {
    id: root

    PlayButtons {
        id: buttons
        catalogue: Services.catalogue
        settings: Services.settings
        playerInvoke: PlayerInvoke
    }
    ListenedRecord {
        id: record
        library: Services.library
    }
    // Counted again when the first catalogue arrives, and when the catalogue
    // of another audio source replaces the one counted.
    Connections {
        target: Services.catalogueLoad
        function onFinished(stored) {
            if (stored && record.total === 0)
                record.fetchMessages()
        }
        function onCatalogueSwitched() { record.fetchMessages() }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        // Room at the end for the mini player that lies over the tab.
        contentHeight: column.implicitHeight + 2 * column.anchors.margins + 72
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 16
            spacing: 16

            // The card of the button.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: star.height + 2 * 32
                radius: 55
                color: Theme.surfaceContainer

                Button {
                    id: star
                    objectName: "playButton"
                    anchors.centerIn: parent
                    text: S.clickToPlay
                    font.pixelSize: Theme.textSize
                    font.capitalization: Font.MixedCase
                    // 50 units of room left and right of the label, 100 high.
                    leftPadding: 50
                    rightPadding: 50
                    topPadding: 0
                    bottomPadding: 0
                    leftInset: 0
                    rightInset: 0
                    topInset: 0
                    bottomInset: 0
                    width: Math.max(0, Math.min(implicitContentWidth + leftPadding + rightPadding, column.width - 16))
                    height: 100
                    Accessible.name: S.clickToPlay
                    Accessible.role: Accessible.Button
                    Accessible.onPressAction: clicked()
                    onClicked: buttons.playMessages()

                    contentItem: PlainLabel {
                        text: star.text
                        font: star.font
                        color: Theme.primary
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }

                    background: StarShape {
                        fill: star.down ? Theme.surfaceContainerHigh
                              : star.hovered ? Theme.surfaceContainerLow : Theme.surfaceContainerLowest
                        raised: star.down ? 8 : 5
                    }
                }
            }

            // The listened count and its bar.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: countColumn.implicitHeight + 2 * 12
                radius: 10
                color: Theme.surfaceContainer

                ColumnLayout {
                    id: countColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 8
                    PlainLabel {
                        objectName: "listenedLine"
                        Layout.fillWidth: true
                        text: S.listened + " " + record.listened + "/" + record.total
                        font.pixelSize: Theme.textSize * 0.9
                        color: Theme.contentOnSurface
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    ProgressBar {
                        objectName: "listenedBar"
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        // More records than messages fill the whole bar.
                        value: Math.min(record.ratio, 1)
                        Accessible.name: S.listened
                    }
                }
            }

            // How to stop and skip, as the layout has it: the mini player's
            // gestures in the phone layout; beside the docked player of the
            // wide window (where no mini player shows), its buttons and keys.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: hints.implicitHeight + 2 * 12
                radius: 10
                color: Theme.surfaceContainer

                ColumnLayout {
                    id: hints
                    objectName: "playHints"
                    anchors.fill: parent
                    anchors.margins: 12
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 12
                    Repeater {
                        model: Router.playerDocked ? [S.widePlayPauseHint, S.widePreviousHint, S.wideNextHint]
                                                   : [S.stop, S.previousSong, S.nextSong]
                        PlainLabel {
                            required property string modelData
                            Layout.fillWidth: true
                            text: modelData
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.textSize * 0.9
                            color: Theme.contentOnSurface
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }

    // A ten-pointed star filling its box (inner radius 0.8 of the outer one,
    // points rounded, sharp valleys) with a soft shadow under it. Painted
    // once per size or colour, so it costs nothing per frame and looks the
    // same with every renderer.
    component StarShape: Item {
        id: shape
        property color fill: "white"
        // The height of the shadow's offset, like a Material elevation.
        property real raised: 5

        Canvas {
            id: canvas
            // Room around the star for its shadow.
            readonly property real room: 14
            x: -room
            y: -room
            width: shape.width + 2 * room
            height: shape.height + 2 * room
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            Connections {
                target: shape
                function onFillChanged() { canvas.requestPaint() }
                function onRaisedChanged() { canvas.requestPaint() }
            }

            onPaint: {
                const c = getContext("2d")
                c.reset()
                const rx = shape.width / 2
                const ry = shape.height / 2
                if (rx <= 0 || ry <= 0)
                    return
                const cx = room + rx
                const cy = room + ry
                const points = 10
                const inner = 0.8
                // How far along each edge the rounding of a point begins.
                const rounding = 0.2
                const corners = []
                for (let i = 0; i < points * 2; ++i) {
                    const angle = -Math.PI / 2 + i * Math.PI / points
                    const r = i % 2 === 0 ? 1 : inner
                    corners.push({ x: cx + Math.cos(angle) * r * rx, y: cy + Math.sin(angle) * r * ry })
                }
                const last = corners[corners.length - 1]
                c.beginPath()
                c.moveTo(last.x, last.y)
                for (let i = 0; i < corners.length; i += 2) {
                    const tip = corners[i]
                    const before = corners[(i + corners.length - 1) % corners.length]
                    const after = corners[i + 1]
                    c.lineTo(tip.x + (before.x - tip.x) * rounding, tip.y + (before.y - tip.y) * rounding)
                    c.quadraticCurveTo(tip.x, tip.y,
                                       tip.x + (after.x - tip.x) * rounding, tip.y + (after.y - tip.y) * rounding)
                    c.lineTo(after.x, after.y)
                }
                c.closePath()
                c.shadowColor = Qt.rgba(0, 0, 0, Theme.dark ? 0.6 : 0.3)
                c.shadowBlur = shape.raised * 1.6
                c.shadowOffsetX = 0
                c.shadowOffsetY = shape.raised * 0.6
                c.fillStyle = shape.fill
                c.fill()
            }
        }
    }
}
