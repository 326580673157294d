import QtQuick
import QtQuick.Controls
import QtTest
import Halvane
import Halvane.Core
import Halvane.Testing

// The window at its smallest, phone and desktop sizes: every control of the
// full player shows whole, inside the window, without scrolling and without
// covering another; from 900 px wide the lists and the full player lie side
// by side, both live.
Item {
    id: root
    width: 1280
    height: 1024

    Component {
        id: playerComponent
        MainPlayer {}
    }
    // The program's window content over its own navigation stack, with the
    // Messages page at the bottom.
    Component {
        id: shellComponent
        WindowLayout {
            navigator: Router
            homeComponent: Component {
                MessagePage { objectName: "messagePage" }
            }
            screens: ({ "/player": playerScreen, "/year/:yearId": yearScreen })
        }
    }
    Component { id: noticeComponent; NoticeBar {} }
    Component { id: playerScreen; MainPlayer {} }
    Component { id: yearScreen; YearDetailPage {} }

    TestCase {
        name: "WindowLayout"
        when: windowShown

        function init() {
            PlayerFixture.reset()
            PlayerFixture.loadSongs(2)
            PlayerFixture.setProcessingState(Processing.Ready)
            PlayerFixture.setProgress(61000, 1800000)
        }

        // The full player's controls that must show whole, by objectName.
        readonly property var playerControls: ["closeButton", "upNextButton", "playerCover", "playerTitle",
            "progressBar", "controlButtons", "repeatButton", "listenedButton", "favouriteButton", "shuffleButton"]

        function rectIn(item, frame) {
            const p = item.mapToItem(frame, 0, 0)
            return Qt.rect(p.x, p.y, item.width, item.height)
        }
        function overlap(a, b) {
            return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
        }
        // Each named control is shown, has a size, lies inside `frame` and
        // overlaps none of the others.
        function verifyWhole(frame, within, names) {
            const rects = []
            for (const name of names) {
                const item = findChild(within, name)
                verify(item, name)
                verify(item.visible, name + " shown")
                verify(item.width > 0 && item.height > 0, name + " has a size")
                const r = rectIn(item, frame)
                verify(r.x >= -0.5 && r.y >= -0.5 && r.x + r.width <= frame.width + 0.5
                       && r.y + r.height <= frame.height + 0.5,
                       name + " at " + JSON.stringify(r) + " inside " + frame.width + "×" + frame.height)
                rects.push({ name: name, r: r })
            }
            for (let i = 0; i < rects.length; ++i)
                for (let j = i + 1; j < rects.length; ++j)
                    verify(!overlap(rects[i].r, rects[j].r), rects[i].name + " " + JSON.stringify(rects[i].r)
                           + " covers " + rects[j].name + " " + JSON.stringify(rects[j].r))
        }

        // The cover's flight from the mini player has landed.
        function settled(player) {
            const cover = findChild(player, "playerCover")
            tryVerify(() => {
                const drawn = cover.mapToItem(player, 0, 0)
                const laid = cover.parent.mapToItem(player, cover.x, cover.y)
                return Math.abs(drawn.x - laid.x) < 0.5 && Math.abs(drawn.y - laid.y) < 0.5
            }, 3000, "the cover has landed")
        }

        // A long notice in a wide window wraps at a reading width, in the
        // middle of the window.
        function test_longNoticeKeepsAReadingWidth() {
            const notice = createTemporaryObject(noticeComponent, root)
            notice.show("A notice that runs on and on, ".repeat(8))
            tryVerify(() => notice.opened)
            verify(notice.parent.width >= 1000, "the window is " + notice.parent.width + " wide")
            verify(notice.width > 200 && notice.width <= 560, "the notice is " + notice.width + " wide")
            fuzzyCompare(notice.x + notice.width / 2, notice.parent.width / 2, 1)
        }

        function test_playerShowsEveryControl_data() {
            return [
                { tag: "320×560, the smallest window", width: 320, height: 560 },
                { tag: "420×860, the phone", width: 420, height: 860 },
                { tag: "1280×1024 stretched", width: 1280, height: 1024 },
            ]
        }
        function test_playerShowsEveryControl(data) {
            const player = createTemporaryObject(playerComponent, root, { width: data.width, height: data.height })
            verify(player)
            tryVerify(() => findChild(player, "shuffleButton") !== null)
            settled(player)

            verifyWhole(player, player, playerControls)
        }

        // --- the window's two layouts -----------------------------------

        function cleanup() {
            while (Router.depth > 1)
                Router.pop()
            Router.playerDocked = false
        }

        function findByName(item, name) {
            if (item.visible === false)
                return null
            if (item.Accessible && item.Accessible.name === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findByName(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }
        // The page's own mini player, shown or not.
        function miniPlayerOf(item) {
            if (item.Accessible && item.Accessible.name === S.miniPlayer && item.Accessible.role === Accessible.Pane)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = miniPlayerOf(item.children[i])
                if (found)
                    return found
            }
            return null
        }
        function replaceCatalogue(rows) {
            const before = CatalogueFixture.replaced
            CatalogueFixture.replace(rows)
            tryVerify(() => CatalogueFixture.replaced > before, 5000, "the catalogue is stored")
        }
        readonly property var rows: [
            { id: 1, number: "58-0101", title: "First light", year: "1958", address: "Hall", url: "http://127.0.0.1:9/1.mp3" },
            { id: 2, number: "58-0202", title: "Second wind", year: "1958", address: "Hall", url: "http://127.0.0.1:9/2.mp3" },
            { id: 3, number: "59-0303", title: "Third day", year: "1959", address: "Hall", url: "http://127.0.0.1:9/3.mp3" },
        ]
        function makeShell(width, height) {
            const shell = createTemporaryObject(shellComponent, root, { width: width, height: height })
            verify(shell)
            tryCompare(shell.routes, "busy", false)
            return shell
        }
        // The All tab of the Messages page, filled.
        function allTab(shell) {
            const messages = shell.routes.currentItem
            compare(messages.objectName, "messagePage")
            mouseClick(findByName(messages, S.all))
            tryCompare(messages, "currentTab", 1)
            return messages
        }
        function rowNamed(within, title) {
            let found = null
            tryVerify(() => {
                found = null
                const visit = item => {
                    if (found || item.visible === false)
                        return
                    if (item.Accessible && item.Accessible.role === Accessible.ListItem
                            && String(item.Accessible.name).startsWith(title + ","))
                        found = item
                    for (let i = 0; i < item.children.length; ++i)
                        visit(item.children[i])
                }
                visit(within)
                return found !== null
            }, 5000, "the row " + title)
            return found
        }

        function test_layoutFollowsTheWidth_data() {
            return [
                { tag: "320×560", width: 320, height: 560, wide: false },
                { tag: "420×860", width: 420, height: 860, wide: false },
                { tag: "899 wide", width: 899, height: 700, wide: false },
                { tag: "900 wide", width: 900, height: 700, wide: true },
                { tag: "1280×1024", width: 1280, height: 1024, wide: true },
                { tag: "2560×1440", width: 2560, height: 1440, wide: true },
            ]
        }
        // Narrow, the stack fills the window; wide, the lists keep a readable
        // width beside the full player, which shows every control whole in
        // its side.
        function test_layoutFollowsTheWidth(data) {
            const shell = makeShell(data.width, data.height)
            compare(shell.wide, data.wide)
            compare(Router.playerDocked, data.wide)
            const side = findChild(shell, "listSide")
            if (!data.wide) {
                compare(shell.routes.width, data.width)
                verify(shell.player === null)
                return
            }
            verify(shell.routes.width <= 760, "the lists are " + shell.routes.width + " wide")
            const stackLeft = shell.routes.mapToItem(shell, 0, 0).x
            fuzzyCompare(stackLeft + shell.routes.width / 2, side.width / 2, 1, "the lists stand in the middle of their side")
            const player = shell.player
            verify(player)
            tryVerify(() => findChild(player, "shuffleButton") !== null)
            waitForRendering(shell)
            verify(player.mapToItem(shell, 0, 0).x >= side.width, "the player lies beside the lists")
            verify(!findChild(player, "closeButton").visible, "the docked player has nothing to close")
            // Its texts show as given, as on the screens of the stack.
            const tab = findByName(player, S.Playing)
            verify(tab, "the tab " + S.Playing)
            compare(tab.font.capitalization, Font.MixedCase)
            verifyWhole(shell, player, playerControls.filter(name => name !== "closeButton"))
            const cover = findChild(player, "playerCover")
            verify(cover.width <= 320, "cover " + cover.width)
            verify(findChild(player, "controlButtons").width <= 420)
        }

        // Wide, the player shows before anything plays; choosing a row plays
        // it beside the list, which stays; the player's controls act
        // meanwhile, and a screen opened from the list opens on its side.
        function test_bothSidesLiveWhenWide() {
            replaceCatalogue(rows)
            PlayerFixture.reset()
            const shell = makeShell(1280, 1024)
            verify(findChild(shell.player, "playerCover").visible, "the bundled cover stands in while nothing plays")
            const messages = allTab(shell)
            const row = rowNamed(messages, "Second wind")
            mouseClick(row)
            tryVerify(() => PageManager.currentSong.title === "Second wind", 5000, "the row plays")
            compare(Router.depth, 1)
            verify(shell.routes.currentItem === messages, "the list is not covered")
            const title = findChild(shell.player, "playerTitle")
            tryCompare(title, "text", "Second wind")

            const shuffle = findChild(shell.player, "shuffleButton")
            const shuffled = PageManager.shuffleEnabled
            mouseClick(shuffle)
            tryCompare(PageManager, "shuffleEnabled", !shuffled)
            mouseClick(shuffle)
            tryCompare(PageManager, "shuffleEnabled", shuffled)

            mouseClick(rowNamed(messages, "Third day"))
            tryVerify(() => PageManager.currentSong.title === "Third day", 5000, "the next row plays")
            tryCompare(title, "text", "Third day")

            // A transcript asked for (a line found by the search) shows
            // in the docked player, on its AudioBook tab.
            compare(shell.player.selectedTab, 0)
            Router.push("/player?tab=audiobook")
            compare(shell.player.selectedTab, 1)
            compare(Router.depth, 1)

            Router.push("/year/1958")
            tryCompare(shell.routes, "busy", false)
            compare(shell.routes.currentItem.objectName, "yearDetailPage")
            const left = findChild(shell, "listSide")
            const page = shell.routes.currentItem
            verify(page.mapToItem(shell, page.width, 0).x <= left.width, "the year opens on the list side")
            // Its mini player gives way to the player beside it.
            const mini = miniPlayerOf(page)
            verify(mini)
            verify(!mini.visible, "no mini player beside the docked one")
            replaceCatalogue([])
        }

        // The Play tab tells how to stop and skip as the layout has it: the
        // mini player's gestures where it shows, the docked player's buttons
        // and keys beside it, where no mini player shows; in both languages,
        // and again when the width is crossed.
        function test_playTabHintsFitTheLayout_data() {
            return [
                { tag: "zh", locale: "zh_CN", mini: "迷你播放器" },
                { tag: "en", locale: "en_US", mini: "mini player" },
            ]
        }
        function test_playTabHintsFitTheLayout(data) {
            S.setLocale(Qt.locale(data.locale))
            try {
                const shell = makeShell(420, 860)
                const messages = shell.routes.currentItem
                compare(messages.currentTab, 0)
                const hints = () => {
                    const box = findChild(messages, "playHints")
                    verify(box, "the hints")
                    const texts = []
                    for (let i = 0; i < box.children.length; ++i)
                        if (box.children[i].visible && box.children[i].text !== undefined)
                            texts.push(box.children[i].text)
                    return texts
                }
                compare(hints(), [S.stop, S.previousSong, S.nextSong])
                verify(hints().every(text => text.indexOf(data.mini) >= 0), hints())

                shell.width = 1280
                shell.height = 1024
                tryCompare(Router, "playerDocked", true)
                compare(hints(), [S.widePlayPauseHint, S.widePreviousHint, S.wideNextHint])
                for (const text of hints()) {
                    verify(text.indexOf(data.mini) < 0, text)
                    verify(text.length > 0)
                }
                verify(hints()[1].indexOf("Ctrl+") >= 0 && hints()[2].indexOf("Ctrl+") >= 0, hints())

                shell.width = 420
                tryCompare(Router, "playerDocked", false)
                compare(hints(), [S.stop, S.previousSong, S.nextSong])
            } finally {
                S.setLocale(Qt.locale("zh_CN"))
            }
        }

        // The docked player with nothing to play shows the bundled cover and
        // a line saying nothing plays, in the title's place; once a message
        // plays, its title takes the place and the line goes.
        function test_emptyDockedPlayerSaysNothingPlays_data() {
            return [
                { tag: "zh", locale: "zh_CN", text: "没有正在播放的信息：选一条信息来播放" },
                { tag: "en", locale: "en_US", text: "Nothing is playing: choose a message to play it" },
            ]
        }
        function test_emptyDockedPlayerSaysNothingPlays(data) {
            S.setLocale(Qt.locale(data.locale))
            try {
                PlayerFixture.reset()
                const shell = makeShell(1280, 1024)
                const player = shell.player
                verify(player)
                tryVerify(() => findChild(player, "shuffleButton") !== null)
                const line = findChild(player, "nothingPlaying")
                verify(line)
                verify(line.visible, "the line shows")
                compare(line.text, data.text)
                compare(line.Accessible.name, data.text)
                verify(!findChild(player, "playerTitle").visible)
                verify(findChild(player, "playerCover").visible)
                waitForRendering(shell)
                verifyWhole(shell, player, ["playerCover", "nothingPlaying", "progressBar", "controlButtons"])

                PlayerFixture.loadSongs(1)
                tryVerify(() => !line.visible, 5000, "the line goes once a message is there")
                verify(findChild(player, "playerTitle").visible)
                compare(findChild(player, "playerTitle").text, PageManager.currentSong.title)
            } finally {
                S.setLocale(Qt.locale("zh_CN"))
            }
        }

        // Crossing the width while playing keeps playback and the screens
        // opened from the lists; the full player screen becomes the side.
        function test_crossingTheWidthKeepsPlayerAndStack() {
            replaceCatalogue(rows)
            const shell = makeShell(420, 860)
            Router.push("/year/1958")
            tryCompare(shell.routes, "busy", false)
            const year = shell.routes.currentItem
            mouseClick(rowNamed(year, "First light"))
            tryVerify(() => PageManager.currentSong.title === "First light", 5000, "the row plays")
            tryCompare(shell.routes, "busy", false)
            compare(Router.currentPath, "/player")
            compare(Router.depth, 3)
            PlayerFixture.setPlaying(true)
            tryCompare(PageManager, "isPlaying", true)
            const calls = PlayerFixture.calls.length

            shell.width = 1280
            shell.height = 1024
            tryCompare(shell.routes, "busy", false)
            compare(Router.depth, 2)
            verify(shell.routes.currentItem === year, "the year stays open")
            verify(shell.player)
            tryCompare(findChild(shell.player, "playerTitle"), "text", "First light")
            compare(PageManager.isPlaying, true)
            compare(PageManager.currentSong.title, "First light")
            compare(PlayerFixture.calls.length, calls, "nothing was asked of the player: " + PlayerFixture.calls)

            shell.width = 420
            tryCompare(shell.routes, "busy", false)
            verify(shell.player === null)
            verify(shell.routes.currentItem === year, "the year stays open")
            compare(PageManager.isPlaying, true)
            const mini = miniPlayerOf(year)
            tryVerify(() => mini.visible, 2000, "the mini player is back")
            // The full player's own screen still opens from the mini player.
            Router.push("/player")
            tryCompare(shell.routes, "busy", false)
            compare(Router.currentPath, "/player")
            verifyWhole(shell, shell.routes.currentItem, playerControls)
            replaceCatalogue([])
        }

        // A transcript asked for before the docked player exists (the
        // window opened on it, or widened over it) shows in the docked
        // player once it is made; a later docked player starts afresh.
        function test_transcriptAskedBeforeDockingShows() {
            replaceCatalogue(rows)
            const shell = makeShell(420, 860)
            Router.push("/player?tab=audiobook")
            tryCompare(shell.routes, "busy", false)
            compare(Router.currentPath, "/player")

            shell.width = 1280
            tryCompare(shell.routes, "busy", false)
            compare(Router.depth, 1)
            verify(shell.player)
            compare(shell.player.selectedTab, 1)

            shell.width = 420
            tryVerify(() => shell.player === null)
            shell.width = 1280
            tryVerify(() => shell.player !== null)
            compare(shell.player.selectedTab, 0)
            replaceCatalogue([])
        }
    }
}
