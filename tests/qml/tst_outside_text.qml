import QtQuick
import QtQuick.Controls
import QtTest
import Halvane
import Halvane.Core

// Titles, numbers, places and names from outside are drawn as they are
// written, and only as much of them as a line can show is laid out.
Item {
    id: window
    width: 400
    height: 300

    readonly property string markup: '<b>B</b><img src="http://127.0.0.1:9/picture.png" width="300" height="300">'

    Component {
        id: rowComponent
        MessageListRow {
            width: 400
            index: 0; messageId: 1; number: "65-1127"; address: "Hall"; url: "http://host/a.mp3"; playing: false
        }
    }
    Component {
        id: scrollingComponent
        ScrollingTitle { width: 300 }
    }
    Component {
        id: headerComponent
        ScreenHeader { width: 400 }
    }
    Component {
        id: plainComponent
        Text { textFormat: Text.PlainText; font.pixelSize: 16 }
    }

    TestCase {
        name: "OutsideText"
        when: windowShown

        // Each view with outside text set to `text`, and its label.
        function shown(kind, text) {
            if (kind === "row") {
                const row = createTemporaryObject(rowComponent, window, { title: text })
                return findChild(row, "rowTitle")
            }
            if (kind === "row subtitle") {
                const row = createTemporaryObject(rowComponent, window, { title: "t", address: text })
                return findChild(row, "rowSubtitle")
            }
            if (kind === "scrolling title") {
                const title = createTemporaryObject(scrollingComponent, window, { text: text })
                return findChild(title, "scrollingText")
            }
            const header = createTemporaryObject(headerComponent, window, { title: text })
            return findChild(header, "screenTitle")
        }

        function test_markupShowsAsWritten_data() {
            return [ { tag: "row", kind: "row" }, { tag: "row subtitle", kind: "row subtitle" },
                     { tag: "scrolling title", kind: "scrolling title" }, { tag: "title bar", kind: "title bar" } ]
        }
        function test_markupShowsAsWritten(data) {
            const label = shown(data.kind, window.markup)
            verify(label, data.kind)
            compare(label.textFormat, Text.PlainText)
            verify(label.text.indexOf(window.markup) >= 0, label.text)
            // Its width is that of the written characters, tags and all,
            // not that of a bold B beside a picture.
            const plain = createTemporaryObject(plainComponent, window, { text: label.text, font: label.font })
            verify(plain.implicitWidth > 0)
            compare(label.implicitWidth, plain.implicitWidth)
        }

        // A title of a megabyte (of letters, or of characters made of two
        // halves) is cut before it is laid out; a short one stays whole.
        function test_longTextIsCut_data() {
            const longText = "x".repeat(1 << 20)
            const pairs = "\uD83D\uDE00".repeat(1 << 19)
            const rows = []
            for (const kind of ["row", "row subtitle", "scrolling title", "title bar"]) {
                rows.push({ tag: kind + ", a megabyte", kind: kind, text: longText, whole: false })
                rows.push({ tag: kind + ", pairs", kind: kind, text: pairs, whole: false })
                rows.push({ tag: kind + ", short", kind: kind, text: "Faith", whole: true })
            }
            return rows
        }
        function test_longTextIsCut(data) {
            const label = shown(data.kind, data.text)
            verify(label.text.length <= ShownText.lineLength + 20, "laid out " + label.text.length + " characters")
            if (data.whole) {
                verify(label.text.indexOf(data.text) >= 0)
                return
            }
            verify(label.text.endsWith("\u2026"), "ends with an ellipsis")
            // Never half a character before the ellipsis.
            const before = label.text.charCodeAt(label.text.length - 2)
            verify(before < 0xD800 || before > 0xDBFF, "a lone first half: " + before.toString(16))
            verify(label.implicitWidth < 20000, "width " + label.implicitWidth)
        }

        function test_cutBounds_data() {
            const max = ShownText.lineLength
            return [
                { tag: "empty", text: "", expected: "" },
                { tag: "exactly the limit", text: "a".repeat(max), expected: "a".repeat(max) },
                { tag: "one over", text: "a".repeat(max + 1), expected: "a".repeat(max - 1) + "\u2026" },
                { tag: "pair across the cut", text: "a".repeat(max - 2) + "\uD83D\uDE00" + "b",
                  expected: "a".repeat(max - 2) + "\u2026" },
            ]
        }
        function test_cutBounds(data) {
            compare(ShownText.line(data.text), data.expected)
        }
    }
}
