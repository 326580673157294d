import QtQuick
import QtTest
import Halvane
import Halvane.Core
import Halvane.Testing

Item {
    id: window
    width: 400
    height: 200

    Component {
        id: rowComponent
        MessageListRow { width: 400 }
    }

    TestCase {
        name: "MessageListRow"
        when: windowShown

        function makeRow(values) {
            const initial = { index: 0, messageId: 7, number: "65-1127", title: "Faith", address: "Hall",
                              url: "http://host/a.mp3", playing: false }
            for (const key in values)
                initial[key] = values[key]
            return createTemporaryObject(rowComponent, window, initial)
        }
        function indicatorOf(row) {
            return findChild(row, "playingIndicator")
        }

        function test_lines_data() {
            return [
                { tag: "whole", values: {}, title: "Faith", subtitle: "65-1127 Hall" },
                { tag: "no url", values: { url: undefined }, title: "Faitherror", subtitle: "65-1127 Hall" },
                { tag: "null url", values: { url: null }, title: "Faitherror", subtitle: "65-1127 Hall" },
                { tag: "no title", values: { title: undefined }, title: "error", subtitle: "65-1127 Hall" },
                { tag: "no title, no url", values: { title: undefined, url: undefined }, title: "errorerror",
                  subtitle: "65-1127 Hall" },
                { tag: "no address", values: { address: undefined }, title: "Faith", subtitle: "65-1127 error" },
                { tag: "no number", values: { number: null }, title: "Faith", subtitle: "error Hall" },
                { tag: "empty title kept", values: { title: "" }, title: "", subtitle: "65-1127 Hall" },
            ]
        }
        function test_lines(data) {
            const row = makeRow(data.values)
            compare(row.titleLine, data.title)
            compare(row.subtitleLine, data.subtitle)
            compare(row.Accessible.name, data.title + ", " + data.subtitle)
        }

        // The mark shows on the playing row only, moves while the player
        // plays and stands still, where it is, while it is paused.
        function test_indicatorMovesOnlyWhilePlaying() {
            PlayerFixture.reset()
            const quiet = makeRow({ playing: false })
            verify(!indicatorOf(quiet).visible)
            const row = makeRow({ playing: true })
            const indicator = indicatorOf(row)
            verify(indicator.visible)
            PlayerFixture.loadSongs(1)
            PlayerFixture.setPlaying(true)
            tryVerify(() => PageManager.isPlaying, 3000)
            const start = indicator.phase
            tryVerify(() => indicator.phase !== start, 3000, "the bars move while playing")
            PlayerFixture.setPlaying(false)
            tryVerify(() => !PageManager.isPlaying, 3000)
            const still = indicator.phase
            wait(100)
            compare(indicator.phase, still)
            verify(indicator.visible)
            PlayerFixture.reset()
        }

        function test_tapAsksToPlayItsRow() {
            const row = makeRow({ index: 3 })
            const spy = createTemporaryObject(signalSpyComponent, window, { target: row, signalName: "tapped" })
            mouseClick(row, 40, row.height / 2)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 3)
        }
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }
}
