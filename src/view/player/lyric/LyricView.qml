// The transcript area: the lines of a TranscriptListModel with the playing line
// held in the middle, the font-size buttons, and drag-to-select with a play
// button that asks for a seek.
//
// A position report only writes the model's `position`; the model announces
// a new currentIndex only when the playing line changes, so a report scrolls
// and highlights but lays nothing out again.
import QtQuick
import Halvane.Core

Item {
    id: root

    // A TranscriptListModel (or nothing: the empty state).
    property var model: null
    // The playback position in whole milliseconds.
    property real position: 0
    property UiMessage style: UiMessage {}
    // Size of the playing line's main text, changed by the buttons.
    property real fontSize: 18
    readonly property real minimumFontSize: 15
    readonly property real maximumFontSize: 25
    // Settings pushed into the style.
    property bool highlight: false
    property int alignment: Text.AlignLeft
    property color playingColor: "blue"
    // How long a selection stays after the drag ends.
    property int selectionTimeout: 3000

    // The selection's play button was pressed.
    signal seekRequested(real ms)

    readonly property bool selecting: selection.active
    readonly property int selectedIndex: selection.index
    readonly property real selectedStart: selection.start
    readonly property alias listView: list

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
    // A new style, so that the lines are measured again.
    function refreshLyric() {
        style.defaultSize = fontSize
        style = style.clone()
    }
    // Brings the playing line to the middle, unless the user holds another.
    function centreCurrent() {
        if (!selection.active && list.currentIndex >= 0)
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
    function selectRow(row) {
        if (row < 0)
            return
        selection.index = row
        const item = list.itemAtIndex(row)
        selection.start = item && item.startMs >= 0 ? item.startMs : 0
        selection.active = true
    }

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
        anchors.fill: parent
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
                // colour, uncovered from left to right over the line's time.
                Item {
                    id: sweep
                    visible: line.playing && root.style.highlight
                    readonly property real progress: line.endMs > line.startMs
                        ? Math.max(0, Math.min(1, (root.position - line.startMs) / (line.endMs - line.startMs)))
                        : 1
                    x: mainLabel.x + (mainLabel.width - mainLabel.contentWidth) * alignmentOffset
                    readonly property real alignmentOffset: root.style.lyricAlign === Text.AlignRight ? 1
                        : root.style.lyricAlign === Text.AlignHCenter ? 0.5 : 0
                    width: visible ? mainLabel.contentWidth * progress : 0
                    height: mainLabel.height
                    clip: true
                    Text {
                        x: -sweep.x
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
            Text {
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
        y: root.height * root.style.anchorFraction - height / 2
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
            id: startLabel
            objectName: "selectionStart"
            anchors.verticalCenter: parent.verticalCenter
            text: Math.round(selection.start).toString()
            color: "green"
            font.pixelSize: 14
        }
    }

    Text {
        id: emptyText
        objectName: "emptyText"
        anchors.centerIn: parent
        visible: !root.model || root.model.count === 0
        text: "Nothing"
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

    SizeButton {
        objectName: "smallerButton"
        symbol: "\u2212"
        Accessible.name: S.smallerText
        anchors.left: parent.left
        anchors.leftMargin: 30
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 30
        onActivated: root.decreaseFontSize()
    }
    SizeButton {
        objectName: "largerButton"
        symbol: "+"
        Accessible.name: S.largerText
        anchors.right: parent.right
        anchors.rightMargin: 30
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 30
        onActivated: root.increaseFontSize()
    }
}
