import QtQuick
import QtTest
import Halvane
import Halvane.Core

Item {
    id: window
    width: 400
    height: 600

    // Thirty lines, line i starting at (i + 1) * 5 s.
    function lrcText() {
        let text = ""
        for (let i = 0; i < 30; ++i) {
            const seconds = (i + 1) * 5
            const mm = String(Math.floor(seconds / 60)).padStart(2, "0")
            const ss = String(seconds % 60).padStart(2, "0")
            text += "[" + mm + ":" + ss + ".00]line " + i + "\n"
        }
        return text
    }

    TranscriptListModel { id: transcript }
    TranscriptListModel { id: emptyTranscript }

    LyricView {
        id: view
        anchors.fill: parent
        model: transcript
    }

    SignalSpy { id: seekSpy; target: view; signalName: "seekRequested" }

    TestCase {
        name: "LyricView"
        when: windowShown

        function init() {
            TranscriptFixture.fill(transcript, window.lrcText())
            view.model = transcript
            view.fontSize = 18
            view.position = 0
            seekSpy.clear()
        }

        function middleOf(index) {
            const item = view.listView.itemAtIndex(index)
            return item ? item.mapToItem(view, 0, item.height / 2).y : -1
        }

        function test_playingLineFollowsPosition_data() {
            return [
                { tag: "first line", position: 5000, index: 0 },
                { tag: "inside a line", position: 52500, index: 9 },
                { tag: "far down", position: 125000, index: 24 },
                { tag: "back up", position: 30000, index: 5 },
            ]
        }
        function test_playingLineFollowsPosition(data) {
            view.position = data.position
            compare(transcript.currentIndex, data.index)
            compare(view.listView.currentIndex, data.index)
            tryVerify(() => Math.abs(middleOf(data.index) - view.height / 2) < 2, 3000,
                      "the playing line stands in the middle")
        }

        function test_selectedLinePlayButtonSeeks() {
            view.position = 15000
            tryVerify(() => Math.abs(middleOf(2) - view.height / 2) < 2)
            verify(!view.selecting)

            mouseDrag(view.listView, view.width / 2, view.height * 0.8, 0, -view.height * 0.4)
            tryVerify(() => !view.listView.moving)
            verify(view.selecting)
            const row = view.selectedIndex
            verify(row > 2, "dragged down the transcript, row " + row)
            compare(view.selectedStart, (row + 1) * 5000)
            const label = findChild(view, "selectionStart")
            compare(label.text, String((row + 1) * 5000))
            verify(findChild(view, "selectionRow").visible)

            mouseClick(findChild(view, "selectionPlayButton"))
            compare(seekSpy.count, 1)
            compare(seekSpy.signalArguments[0][0], (row + 1) * 5000)
            verify(!view.selecting)
            // Back to the playing line.
            tryVerify(() => Math.abs(middleOf(2) - view.height / 2) < 2)
        }

        function test_fontSizeStopsAtItsBounds() {
            compare(view.fontSize, 18)
            const larger = findChild(view, "largerButton")
            const smaller = findChild(view, "smallerButton")
            compare(larger.Accessible.name, S.largerText)
            compare(smaller.Accessible.name, S.smallerText)
            const firstStyle = view.style
            mouseClick(larger)
            compare(view.fontSize, 19)
            compare(view.style.defaultSize, 19)
            verify(view.style !== firstStyle, "a new style")
            for (let i = 0; i < 10; ++i)
                mouseClick(larger)
            compare(view.fontSize, 25)
            for (let i = 0; i < 15; ++i)
                mouseClick(smaller)
            compare(view.fontSize, 15)
            compare(view.style.defaultSize, 15)
        }

        function test_emptyStateShowsNothing_data() {
            return [ { tag: "empty model", model: emptyTranscript }, { tag: "no model", model: null } ]
        }
        function test_emptyStateShowsNothing(data) {
            const empty = findChild(view, "emptyText")
            verify(!empty.visible)
            view.model = data.model
            verify(empty.visible)
            compare(empty.text, "Nothing")
        }
    }
}
