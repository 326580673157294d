import QtQuick
import QtTest
import Halvane
import Halvane.Core
import Halvane.Testing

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

    readonly property TranscriptListModel transcript: TranscriptFixture.model(lrcText())
    readonly property TranscriptListModel emptyTranscript: TranscriptFixture.model()

    LyricView {
        id: view
        width: window.width
        height: window.height
        model: window.transcript
    }

    Component {
        id: viewComponent
        LyricView { width: 400; height: 600 }
    }

    SignalSpy { id: seekSpy; target: view; signalName: "seekRequested" }

    TestCase {
        name: "LyricView"
        when: windowShown

        function init() {
            TranscriptFixture.fill(window.transcript, window.lrcText())
            view.model = window.transcript
            view.width = window.width
            view.height = window.height
            view.fontSize = 18
            view.position = 0
            view.highlight = false
            view.alignment = Text.AlignLeft
            seekSpy.clear()
        }

        function middleOf(target, index) {
            const item = target.listView.itemAtIndex(index)
            return item ? item.mapToItem(target, 0, item.height / 2).y : -1
        }
        function centred(target, index) {
            // The middle of the lines' area (the size buttons lie below it).
            const lines = target.listView
            return Math.abs(middleOf(target, index) - lines.mapToItem(target, 0, lines.height / 2).y) < 2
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
            compare(window.transcript.currentIndex, data.index)
            compare(view.listView.currentIndex, data.index)
            tryVerify(() => centred(view, data.index), 3000, "the playing line stands in the middle")
        }

        // A new size, and with it a new wrapping of the lines, keeps the
        // playing line in the middle.
        function test_playingLineCentredAfterResize_data() {
            return [
                { tag: "lower", width: 400, height: 300 },
                { tag: "taller", width: 400, height: 900 },
                { tag: "narrower", width: 120, height: 600 },
                { tag: "both", width: 250, height: 450 },
            ]
        }
        function test_playingLineCentredAfterResize(data) {
            // Long lines, so that the width changes their wrapping.
            let text = ""
            for (let i = 0; i < 30; ++i)
                text += "[00:" + String(i + 10).padStart(2, "0") + ".00]line " + i + " with words enough to wrap on a narrow page\n"
            TranscriptFixture.fill(window.transcript, text)
            view.position = 30500
            tryVerify(() => centred(view, 20), 3000)
            view.width = data.width
            view.height = data.height
            tryVerify(() => centred(view, 20), 3000, "centred again after the new size")
        }

        // The page loads the transcript again (it was laid out anew, or the
        // download brought a new copy): the playing line stays in the middle.
        function test_playingLineCentredAfterNewTranscript_data() {
            return [
                { tag: "same size", height: 600 },
                { tag: "new size", height: 350 },
            ]
        }
        function test_playingLineCentredAfterNewTranscript(data) {
            view.position = 100000
            tryVerify(() => centred(view, 19), 3000)
            view.height = data.height
            TranscriptFixture.fill(window.transcript, window.lrcText())
            tryVerify(() => centred(view, 19), 3000, "centred after the new transcript")
            TranscriptFixture.fill(window.transcript, "")
            TranscriptFixture.fill(window.transcript, window.lrcText())
            tryVerify(() => centred(view, 19), 3000, "centred after an empty one and the transcript again")
        }

        // The tab is selected again: a new view over a transcript that is
        // already playing somewhere in its middle.
        function test_newViewCentresPlayingLine() {
            view.position = 100000
            const fresh = createTemporaryObject(viewComponent, window, { model: window.transcript, position: 100000 })
            verify(fresh)
            compare(fresh.listView.currentIndex, 19)
            tryVerify(() => centred(fresh, 19), 3000, "the playing line stands in the middle")
        }

        // The playing line is drawn in the theme's on-primary-container role.
        function test_playingLineColour() {
            compare(view.playingColor, Theme.contentOnPrimaryContainer)
            view.position = 15000
            tryVerify(() => view.listView.itemAtIndex(2) !== null)
            const label = view.listView.itemAtIndex(2).children[0].children[0]
            compare(label.color, Theme.contentOnPrimaryContainer)
        }

        function test_selectedLinePlayButtonSeeks() {
            view.position = 15000
            tryVerify(() => centred(view, 2))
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
            tryVerify(() => centred(view, 2))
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

        // The size buttons have a place of their own below the lines: none
        // of them lies over the lines' area; with nothing to show they are gone.
        function test_sizeButtonsLieBesideTheLines() {
            const lines = view.listView
            const linesBottom = lines.mapToItem(view, 0, lines.height).y
            verify(lines.height > view.height / 2, "the lines keep most of the room")
            for (const name of ["smallerButton", "largerButton"]) {
                const button = findChild(view, name)
                verify(button.visible, name)
                const top = button.mapToItem(view, 0, 0).y
                verify(top >= linesBottom, name + " at " + top + " lies below the lines, which end at " + linesBottom)
                verify(top + button.height <= view.height, name + " inside the view")
            }
            view.model = window.emptyTranscript
            verify(findChild(view, "emptyText").visible)
            verify(!findChild(view, "smallerButton").visible)
            verify(!findChild(view, "largerButton").visible)
            compare(lines.height, view.height)
        }

        // The buttons keep working, without warnings, when the garbage
        // collector runs between presses (it used to take the styles that the
        // view still used: "QQmlVMEMetaObject: Internal error" and TypeErrors).
        function test_fontSizeButtonsSurviveGarbageCollection() {
            failOnWarning(/.*/)
            const larger = findChild(view, "largerButton")
            const smaller = findChild(view, "smallerButton")
            view.position = 15000
            for (let round = 0; round < 4; ++round) {
                for (let i = 0; i < 4; ++i) {
                    mouseClick(larger)
                    gc()
                    wait(0)
                }
                for (let i = 0; i < 4; ++i) {
                    mouseClick(smaller)
                    gc()
                    wait(0)
                }
            }
            compare(view.fontSize, 18)
            verify(view.style !== null)
            compare(view.style.defaultSize, 18)
            compare(view.style.lineGap, 20)
            tryVerify(() => centred(view, 2), 3000, "a new size keeps the playing line in the middle")
        }

        // One line that wraps onto several rows is uncovered row by row:
        // across the first row, then the next.
        function test_wrappedLineHighlightedRowByRow_data() {
            return [
                { tag: "left", alignment: Text.AlignLeft },
                { tag: "centre", alignment: Text.AlignHCenter },
                { tag: "right", alignment: Text.AlignRight },
            ]
        }
        function test_wrappedLineHighlightedRowByRow(data) {
            TranscriptFixture.fill(window.transcript,
                "[00:10.00]one two three four five six seven eight nine ten eleven twelve thirteen fourteen\n[00:20.00]next\n")
            view.width = 200
            view.highlight = true
            view.alignment = data.alignment
            view.position = 10000
            tryVerify(() => findChild(view, "highlightSweep") !== null)
            const item = view.listView.itemAtIndex(0)
            const label = item.children[0].children[0]
            verify(label.lineCount >= 3, "the line wraps: " + label.lineCount + " rows")
            const read = findChild(item, "highlightRead")
            const sweep = findChild(item, "highlightSweep")

            // At the start nothing is uncovered.
            tryCompare(sweep, "width", 0)
            compare(read.height, 0)

            // A little way in: part of the first row only.
            view.position = 11000
            tryVerify(() => sweep.width > 0)
            compare(sweep.y, 0)
            compare(read.height, 0)
            const rowHeight = sweep.height
            verify(rowHeight > 0 && rowHeight < label.height / 2, "one row high: " + rowHeight)
            const firstRowWidth = sweep.parent.rows[0].width
            verify(sweep.width < firstRowWidth)
            const expectedX = (label.width - firstRowWidth) * (data.alignment === Text.AlignRight ? 1
                              : data.alignment === Text.AlignHCenter ? 0.5 : 0)
            fuzzyCompare(sweep.x, expectedX, 1)

            // Half way: the first row whole, a later row in progress.
            view.position = 15000
            tryVerify(() => read.height > 0)
            verify(read.height >= rowHeight - 1)
            fuzzyCompare(sweep.y, read.height, 1)
            verify(sweep.width > 0 && sweep.width <= sweep.parent.rows[Math.round(sweep.y / rowHeight)].width + 0.5)

            // At the end every row is uncovered.
            view.position = 19999
            tryVerify(() => read.height + sweep.height >= label.height - 1)
            const lastRow = sweep.parent.rows[sweep.parent.rows.length - 1]
            fuzzyCompare(sweep.width, lastRow.width, 1)
        }

        // A line of any length reaches text layout bounded.
        function test_longLineIsBounded() {
            TranscriptFixture.fill(window.transcript, "[00:01.00]" + "x".repeat(20000) + "\n")
            view.position = 1000
            tryVerify(() => view.listView.itemAtIndex(0) !== null)
            const label = view.listView.itemAtIndex(0).children[0].children[0]
            verify(label.text.length <= 4001, "the text handed to layout holds " + label.text.length + " characters")
            compare(label.text.charAt(label.text.length - 1), "\u2026")
        }

        function test_emptyStateShowsNothing_data() {
            return [ { tag: "empty model", model: window.emptyTranscript }, { tag: "no model", model: null } ]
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
