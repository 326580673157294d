import QtQuick
import QtTest
import Halvane
import Halvane.Core
import Halvane.Testing

Item {
    id: window
    width: 400
    height: 600

    Component {
        id: miniComponent
        MiniPlayer { width: 400; anchors.bottom: parent.bottom }
    }
    Component {
        id: barComponent
        AudioProgressBar { width: 300 }
    }
    Component {
        id: coverComponent
        CoverImage {}
    }
    Component {
        id: buttonsComponent
        ControlButtons { width: 300; height: 70 }
    }

    TestCase {
        name: "PlayerViews"
        when: windowShown

        // The position reaches PageManager with the player's report.
        function setProgress(current, total) {
            PlayerFixture.setProgress(current, total)
            tryVerify(() => PageManager.progress.current === current && PageManager.progress.total === total, 3000,
                      "progress " + current + " of " + total)
            PlayerFixture.clearCalls()
        }
        function calledPlayer(call) {
            return PlayerFixture.calls.indexOf(call) >= 0
        }

        function init() {
            PlayerFixture.reset()
            compare(PageManager.currentSong, {})
            compare(PageManager.processingState, Processing.Idle)
            compare(PageManager.playButton, PlayerState.Paused)
            compare(PageManager.progress.total, 0)
        }

        function test_miniPlayerHiddenWithoutSong() {
            const mini = createTemporaryObject(miniComponent, window)
            verify(!mini.visible)
            compare(mini.height, 0)
            PlayerFixture.setProcessingState(Processing.Ready)
            verify(!mini.visible)      // playing state but no song
            PlayerFixture.loadSongs(1)
            PlayerFixture.setProcessingState(Processing.Ready)
            compare(PageManager.currentSong.id, "u1")
            verify(mini.visible)
            compare(mini.height, 77)
            PlayerFixture.setProcessingState(Processing.Idle)
            verify(!mini.visible)
        }

        // The session restored at start shows on the mini player paused at
        // its place, with its length, before anything is loaded; Play goes
        // on from that place.
        function test_restoredSessionShowsPaused() {
            const mini = createTemporaryObject(miniComponent, window)
            verify(!mini.visible)
            PlayerFixture.restoreSongs(3, 1, 40000, 90000)
            compare(PageManager.currentSong.id, "u2")
            tryVerify(() => mini.visible, 3000, "the mini player shows")
            compare(findChild(mini, "miniTitle").text, "Title 2")
            compare(PageManager.playButton, PlayerState.Paused)
            tryVerify(() => PageManager.progress.current === 40000 && PageManager.progress.total === 90000, 3000,
                      "at 40 s of 90 s")
            verify(findChild(mini, "progressLine").visible)
            PlayerFixture.clearCalls()
            PageManager.play()
            tryCompare(PageManager, "playButton", PlayerState.Playing, 3000)
            compare(PlayerFixture.calls, ["play"])
            compare(PageManager.progress.current, 40000)
        }

        function shownMiniPlayer() {
            PlayerFixture.loadSongs(1)
            PlayerFixture.setProcessingState(Processing.Ready)
            setProgress(10000, 100000)
            const mini = createTemporaryObject(miniComponent, window)
            verify(mini.visible)
            return mini
        }

        function test_swipes_data() {
            return [
                { tag: "right past 40 %: previous", horizontal: true, dx: 0.5, dy: 0, vx: 0, vy: 0, call: "seekToPrevious" },
                { tag: "left past 40 %: next", horizontal: true, dx: -0.5, dy: 0, vx: 0, vy: 0, call: "seekToNext" },
                { tag: "down past 40 %: stop", horizontal: false, dx: 0, dy: 0.5, vx: 0, vy: 0, call: "stop" },
                { tag: "a short fling right: previous", horizontal: true, dx: 0.1, dy: 0, vx: 1200, vy: 0, call: "seekToPrevious" },
                { tag: "a short fling down: stop", horizontal: false, dx: 0, dy: 0.1, vx: 0, vy: 1200, call: "stop" },
                { tag: "right below 40 %: nothing", horizontal: true, dx: 0.3, dy: 0, vx: 0, vy: 0, call: "" },
                { tag: "down below 40 %: nothing", horizontal: false, dx: 0, dy: 0.3, vx: 0, vy: 0, call: "" },
            ]
        }

        function test_swipes(data) {
            const mini = shownMiniPlayer()
            const bar = findChild(mini, "swipeBar")
            verify(bar)
            mini.finishDrag(data.horizontal, data.dx * mini.width, data.dy * mini.height, data.vx, data.vy)
            if (data.call !== "") {
                tryVerify(() => calledPlayer(data.call), 3000, "expected " + data.call)
            } else {
                // Springs back and calls nothing.
                tryCompare(bar, "x", 0, 3000)
                tryCompare(bar, "y", 0, 3000)
                compare(PlayerFixture.calls, [])
            }
        }

        function test_dragWithTheMouse() {
            const mini = shownMiniPlayer()
            mouseDrag(mini, 20, 40, mini.width * 0.6, 0, Qt.LeftButton, Qt.NoModifier, 30)
            tryVerify(() => calledPlayer("seekToPrevious"), 3000)
        }

        function test_progressLineHiddenWhileTotalIsZero() {
            PlayerFixture.loadSongs(1)
            PlayerFixture.setProcessingState(Processing.Loading)
            const mini = createTemporaryObject(miniComponent, window)
            const line = findChild(mini, "progressLine")
            verify(line)
            verify(!line.visible)
            verify(findChild(mini, "miniTitle").visible)
            setProgress(5000, 60000)
            verify(line.visible)
            compare(line.value, 5)
            compare(line.to, 60)
        }

        // While a broken stream is opened again the mini player says so in
        // place of the artist, and the title stays.
        function test_miniPlayerSaysReconnecting() {
            const mini = createTemporaryObject(miniComponent, window)
            PlayerFixture.loadSongs(1)
            PlayerFixture.setProcessingState(Processing.Ready)
            PlayerFixture.setPlaying(true)
            const artist = findChild(mini, "miniArtist")
            const artistText = artist.text
            verify(artistText !== S.reconnecting)
            PlayerFixture.setReconnecting(true)
            verify(PageManager.reconnecting)
            compare(artist.text, S.reconnecting)
            compare(findChild(mini, "miniTitle").text, PageManager.currentSong.title)
            PlayerFixture.setReconnecting(false)
            compare(artist.text, artistText)
        }

        function test_loadingRing() {
            const buttons = createTemporaryObject(buttonsComponent, window)
            waitForRendering(buttons)
            const ring = findChild(buttons, "loadingRing")
            verify(ring)
            verify(!ring.visible)
            PlayerFixture.loadSongs(1)
            PlayerFixture.setProcessingState(Processing.Loading)
            compare(PageManager.playButton, PlayerState.Loading)
            verify(ring.visible)
            verify(ring.running)
            PlayerFixture.setProcessingState(Processing.Ready)
            PlayerFixture.setPlaying(true)
            compare(PageManager.playButton, PlayerState.Playing)
            verify(!ring.visible)
        }

        function test_skipButtonsFollowQueueEnds() {
            const buttons = createTemporaryObject(buttonsComponent, window)
            const previous = findChild(buttons, "previousButton")
            const next = findChild(buttons, "nextButton")
            PlayerFixture.loadSongs(3, 0)
            verify(PageManager.isFirstSong)
            verify(!PageManager.isLastSong)
            verify(!previous.enabled)
            verify(next.enabled)
            PlayerFixture.skipTo(1)
            verify(!PageManager.isFirstSong)
            verify(previous.enabled)
            PlayerFixture.skipTo(2)
            verify(PageManager.isLastSong)
            verify(!next.enabled)
        }

        function test_timeFormat() {
            const bar = createTemporaryObject(barComponent, window)
            compare(bar.formatTime(0), "0:00")
            compare(bar.formatTime(9500), "0:09")
            compare(bar.formatTime(65000), "1:05")
            compare(bar.formatTime(3599000), "59:59")
            compare(bar.formatTime(3600000), "1:00:00")
            compare(bar.formatTime(3725000), "1:02:05")
        }

        function test_stepsOfFivePercent() {
            const bar = createTemporaryObject(barComponent, window)
            PlayerFixture.loadSongs(1)
            setProgress(50000, 100000)
            bar.increase()
            compare(PlayerFixture.lastSeekMs(), 55000)
            // The seek is published at once, so the next step starts there.
            tryVerify(() => PageManager.progress.current === 55000, 3000, "the seek published")
            bar.decrease()
            compare(PlayerFixture.lastSeekMs(), 50000)
            setProgress(98000, 100000)
            bar.increase()
            compare(PlayerFixture.lastSeekMs(), 100000)   // never past the end
            setProgress(1000, 100000)
            bar.decrease()
            compare(PlayerFixture.lastSeekMs(), 0)
        }

        // A cover is decoded at the size it is drawn, the bundled one too
        // (both are 600 × 600 files).
        function test_coverDecodedAtItsSize_data() {
            return [
                { tag: "mini player's, bundled", side: 40, source: "", most: 64 },
                { tag: "full player's, bundled", side: 300, source: "", most: 320 },
                { tag: "full player's, its own", side: 300, source: "qrc:/qt/qml/Halvane/assets/img/cover.jpg", most: 320 },
            ]
        }
        function test_coverDecodedAtItsSize(data) {
            const cover = createTemporaryObject(coverComponent, window, { width: data.side, height: data.side, source: data.source })
            const shown = []
            ;(function collect(item) {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child instanceof Image && child.visible && String(child.source) !== "")
                        shown.push(child)
                    collect(child)
                }
            })(cover)
            compare(shown.length, 1, "one picture is shown")
            tryCompare(shown[0], "status", Image.Ready)
            verify(shown[0].implicitWidth >= data.side && shown[0].implicitWidth <= data.most,
                   "decoded " + shown[0].implicitWidth + " px wide")
        }
    }
}
