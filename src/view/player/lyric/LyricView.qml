// The transcript area: the lines of a TranscriptListModel with the playing line
// held in the middle, the font-size buttons on a bar of their own below the
// lines (only while there are lines), and drag-to-select with a play button
// that asks for a seek.
//
// A position report only writes the model's `position`; the model announces
// a new currentIndex only when the playing line changes, so a report scrolls
// and highlights but lays nothing out again. Whatever moves the lines (a new
// playing line, a new transcript, a new size, a new font size) brings the
// playing line back to the middle once the layout has settled.
import QtQuick
import Halvane
import Halvane.Core

Item {
    id: root

    // A TranscriptListModel (or nothing: the empty state).
    property var model: null
    // The playback position in whole milliseconds.
    property real position: 0
    property UiMessage style: firstStyle
    // Size of the playing line's main text, changed by the buttons.
    property real fontSize: 18
    readonly property real minimumFontSize: 15
    readonly property real maximumFontSize: 25
    // Settings pushed into the style.
    property bool highlight: false
    // What stands in the place of an empty transcript.
    property string emptyText: "Nothing"
    property int alignment: Text.AlignLeft
    property color playingColor: Theme.contentOnPrimaryContainer
    // How long a selection stays after the drag ends.
    property int selectionTimeout: 3000

    // The selection's play button was pressed.
    signal seekRequested(real ms)

    readonly property bool selecting: selection.active
    readonly property int selectedIndex: selection.index
    readonly property real selectedStart: selection.start
    readonly property alias listView: list
    readonly property bool hasLines: model !== null && model !== undefined && model.count > 0

    function decreaseFontSize() {
        if (fontSize > minimumFontSize) {
            fontSize -= 1
            refreshLyric()
        }
    }
    function increaseFontSize() {
        if (fontSize < maximumFontSize) {
            fontSize += 1
            refreshLyric()
        }
    }
    // A new style (a clone of the current one, made and owned here), so
    // that the lines are measured again.
    function refreshLyric() {
        const previous = style
        const fields = previous.settableFields()
        fields.defaultSize = fontSize
        style = styleFactory.createObject(root, fields)
        if (previous !== firstStyle)
            previous.destroy()
        centreCurrent()
    }
    // Brings the playing line to the middle, unless the user holds another;
    // once the bindings of the current change (header, sizes) have settled.
    function centreCurrent() {
        Qt.callLater(root.centreNow)
    }
    function centreNow() {
        if (!selection.active && list.currentIndex >= 0 && list.height > 0)
            list.positionViewAtIndex(list.currentIndex, ListView.Center)
    }
    function endSelection() {
        selection.active = false
        selectionTimer.stop()
        centreCurrent()
    }
    // Presses the selection's play button (also for accessibility).
    function playSelected() {
        const start = selection.start
        endSelection()
        root.seekRequested(start)
    }
    // The row under the middle of the view.
    function rowAtMiddle() {
        return list.indexAt(list.width / 2, list.contentY + list.height * style.anchorFraction)
    }
    // Brings a row found in the transcript to the middle, selected with its
    // play button, as a drag would; it stays until endSelection().
    function showFound(row) {
        if (row < 0 || !root.hasLines)
            return
        selectionTimer.stop()
        selection.index = row
        selection.start = Math.max(0, root.model.startOf(row))
        selection.active = true
        list.positionViewAtIndex(row, ListView.Center)
    }
    function selectRow(row) {
        if (row < 0)
            return
        selection.index = row
        const item = list.itemAtIndex(row)
        selection.start = item && item.startMs >= 0 ? item.startMs : 0
        selection.active = true
    }

    // The first style; later ones come from refreshLyric. Clones are made from
    // this view's own component: an object made by another clone's component
    // would live in that clone's context and break once it is gone.
    UiMessage { id: firstStyle }
    Component { id: styleFactory; UiMessage {} }

    Binding { target: root.style; property: "defaultSize"; value: root.fontSize }
    Binding { target: root.style; property: "lineGap"; value: 20 }
    Binding { target: root.style; property: "highlight"; value: root.highlight }
    Binding { target: root.style; property: "lyricAlign"; value: root.alignment }
    Binding { target: root.style; property: "defaultColor"; value: root.playingColor }
    Binding { target: root.style; property: "defaultExtColor"; value: root.playingColor }
    Binding {
        target: root.model
        when: root.model !== null
        property: "position"
        value: root.position
    }

    QtObject {
        id: selection
        property bool active: false
        property int index: -1
        property real start: 0
    }

    Timer {
        id: selectionTimer
        interval: root.selectionTimeout
        onTriggered: root.endSelection()
    }

    ListView {
        id: list
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: root.hasLines ? sizeBar.top : parent.bottom
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        clip: true
        model: root.model
        spacing: root.style.lineGap
        boundsBehavior: Flickable.StopAtBounds
        // The playing line sits centred on the middle of the view.
        highlightRangeMode: ListView.NoHighlightRange
        highlightFollowsCurrentItem: false
        onCurrentIndexChanged: root.centreCurrent()
        onHeightChanged: root.centreCurrent()
        onWidthChanged: root.centreCurrent()
        onCountChanged: root.centreCurrent()
        Component.onCompleted: root.centreCurrent()
        // Room above the first and below the last line to bring them to the middle.
        header: Item { width: 1; height: list.height / 2 }
        footer: Item { width: 1; height: list.height / 2 }

        onDraggingChanged: {
            if (dragging) {
                selectionTimer.stop()
                root.selectRow(root.rowAtMiddle())
            } else if (selection.active) {
                selectionTimer.restart()
            }
        }
        onContentYChanged: {
            if (dragging || flicking)
                root.selectRow(root.rowAtMiddle())
        }

        delegate: Column {
            id: line
            required property int index
            required property string mainText
            required property string extText
            required property real startMs
            required property real endMs
            readonly property bool playing: ListView.isCurrentItem
            width: ListView.view.width
            // The playing line is drawn larger: it grows after it has been
            // brought to the middle.
            onHeightChanged: if (playing) root.centreCurrent()
            // For a screen reader: each line by its text, the playing one
            // selected; pressing a line chooses it as a drag does (without
            // the drag's time limit), for the play button.
            Accessible.role: Accessible.ListItem
            Accessible.name: mainText
            Accessible.description: extText
            Accessible.selected: playing
            Accessible.onPressAction: {
                selectionTimer.stop()
                root.selectRow(index)
            }
            spacing: extLabel.visible ? root.style.extGap - root.style.extSize : 0

            Item {
                width: parent.width
                height: mainLabel.height

                Text {
                    textFormat: Text.PlainText
                    id: mainLabel
                    width: parent.width
                    text: line.mainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: root.style.lyricAlign
                    lineHeight: root.style.lineHeight
                    font.pixelSize: line.playing ? root.style.defaultSize : root.style.otherSize
                    color: line.playing && !root.style.highlight ? root.style.defaultColor : root.style.otherColor
                }
                // The progressive highlight: the same text in the playing
                // colour, uncovered over the line's time in reading order:
                // across the first visual row, then the next. The rows are
                // measured by a hidden copy (a Text that reports its rows is
                // laid out slightly differently, so it is not the one shown).
                Loader {
                    active: line.playing && root.style.highlight
                    width: parent.width
                    height: mainLabel.height
                    sourceComponent: Item {
                        id: sweep
                        readonly property real progress: line.endMs > line.startMs
                            ? Math.max(0, Math.min(1, (root.position - line.startMs) / (line.endMs - line.startMs)))
                            : 1
                        readonly property real alignmentFactor: root.style.lyricAlign === Text.AlignRight ? 1
                            : root.style.lyricAlign === Text.AlignHCenter ? 0.5 : 0
                        // {top, height, width} of each visual row, top to bottom.
                        readonly property var rows: measure.rows
                        readonly property real totalWidth: rows.reduce((sum, row) => sum + row.width, 0)
                        // The row being uncovered and how much of it.
                        readonly property var place: {
                            let left = progress * totalWidth
                            for (let i = 0; i < rows.length; ++i) {
                                if (left < rows[i].width || i === rows.length - 1)
                                    return { row: i, width: Math.min(left, rows[i].width) }
                                left -= rows[i].width
                            }
                            return { row: -1, width: 0 }
                        }
                        readonly property var row: place.row >= 0 ? rows[place.row] : null

                        Text {
                            textFormat: Text.PlainText
                            id: measure
                            visible: false
                            width: mainLabel.width
                            text: mainLabel.text
                            wrapMode: mainLabel.wrapMode
                            lineHeight: mainLabel.lineHeight
                            font: mainLabel.font
                            property var rows: []
                            property var collecting: []
                            onLineLaidOut: textLine => {
                                if (textLine.number === 0)
                                    collecting = []
                                const first = collecting.length > 0 ? collecting[0].y : textLine.y
                                collecting.push({ y: textLine.y, top: textLine.y - first,
                                                  height: textLine.height, width: textLine.implicitWidth })
                                rows = collecting.slice()
                            }
                        }
                        // The rows already read: whole, in the playing colour.
                        Item {
                            objectName: "highlightRead"
                            width: parent.width
                            height: sweep.row ? sweep.row.top : 0
                            clip: true
                            Text {
                                textFormat: Text.PlainText
                                width: mainLabel.width
                                text: mainLabel.text
                                wrapMode: mainLabel.wrapMode
                                horizontalAlignment: mainLabel.horizontalAlignment
                                lineHeight: mainLabel.lineHeight
                                font: mainLabel.font
                                color: root.style.defaultColor
                            }
                        }
                        // The row being read, uncovered from its start.
                        Item {
                            id: current
                            objectName: "highlightSweep"
                            x: sweep.row ? (parent.width - sweep.row.width) * sweep.alignmentFactor : 0
                            y: sweep.row ? sweep.row.top : 0
                            width: sweep.place.width
                            height: sweep.row ? sweep.row.height : 0
                            clip: true
                            Text {
                                textFormat: Text.PlainText
                                x: -current.x
                                y: -current.y
                                width: mainLabel.width
                                text: mainLabel.text
                                wrapMode: mainLabel.wrapMode
                                horizontalAlignment: mainLabel.horizontalAlignment
                                lineHeight: mainLabel.lineHeight
                                font: mainLabel.font
                                color: root.style.defaultColor
                            }
                        }
                    }
                }
            }
            Text {
                textFormat: Text.PlainText
                id: extLabel
                visible: line.extText !== ""
                width: parent.width
                text: line.extText
                wrapMode: Text.Wrap
                horizontalAlignment: root.style.lyricAlign
                font.pixelSize: root.style.extSize
                color: line.playing ? root.style.defaultExtColor : root.style.otherColor
            }
        }

        Binding on currentIndex {
            when: !selection.active
            value: root.model ? root.model.currentIndex : -1
            restoreMode: Binding.RestoreNone
        }
    }

    // The selection across the middle: play button, line and start time.
    Row {
        id: selectionRow
        objectName: "selectionRow"
        visible: selection.active
        x: 10
        width: root.width - 20
        height: 30
        y: list.y + list.height * root.style.anchorFraction - height / 2
        spacing: 8

        Rectangle {
            id: playButton
            objectName: "selectionPlayButton"
            width: 30
            height: 30
            radius: 15
            color: "green"
            Accessible.role: Accessible.Button
            Accessible.name: S.playFromHere
            Accessible.onPressAction: root.playSelected()
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "\u25B6"
                color: "white"
                font.pixelSize: 14
            }
            MouseArea {
                anchors.fill: parent
                onClicked: root.playSelected()
            }
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: selectionRow.width - playButton.width - startLabel.width - 2 * selectionRow.spacing
            height: 1
            color: "green"
        }
        Text {
            textFormat: Text.PlainText
            id: startLabel
            objectName: "selectionStart"
            anchors.verticalCenter: parent.verticalCenter
            text: Math.round(selection.start).toString()
            color: "green"
            font.pixelSize: 14
        }
    }

    Text {
        textFormat: Text.PlainText
        id: emptyText
        objectName: "emptyText"
        anchors.centerIn: parent
        visible: !root.model || root.model.count === 0
        text: root.emptyText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: root.style.otherColor
        font.pixelSize: root.style.otherSize
        lineHeight: root.style.lineHeight
    }

    component SizeButton: Rectangle {
        id: sizeButton
        property string symbol
        signal activated()
        width: 30
        height: 30
        radius: 15
        color: "transparent"
        border.width: 2
        border.color: root.style.otherColor
        Accessible.role: Accessible.Button
        Accessible.onPressAction: sizeButton.activated()
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: sizeButton.symbol
            color: root.style.otherColor
            font.pixelSize: 20
        }
        MouseArea {
            anchors.fill: parent
            onClicked: sizeButton.activated()
        }
    }

    // The font-size buttons, below the lines rather than over them.
    Item {
        id: sizeBar
        objectName: "sizeBar"
        visible: root.hasLines
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 46

        SizeButton {
            objectName: "smallerButton"
            symbol: "\u2212"
            Accessible.name: S.smallerText
            anchors.left: parent.left
            anchors.leftMargin: 30
            anchors.verticalCenter: parent.verticalCenter
            onActivated: root.decreaseFontSize()
        }
        SizeButton {
            objectName: "largerButton"
            symbol: "+"
            Accessible.name: S.largerText
            anchors.right: parent.right
            anchors.rightMargin: 30
            anchors.verticalCenter: parent.verticalCenter
            onActivated: root.increaseFontSize()
        }
    }
}
