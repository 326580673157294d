import QtQuick
import QtTest
import Halvane
import Halvane.Core
import Halvane.Testing

Item {
    id: window
    width: 420
    height: 800

    Component {
        id: pageComponent
        UpNextPage { anchors.fill: parent }
    }

    TestCase {
        name: "UpNext"
        when: windowShown

        function init() {
            PlayerFixture.loadSongs(4, 1)
            PlayerFixture.clearCalls()
        }
        function cleanup() {
            PlayerFixture.reset()
            S.setLocale(Qt.locale("zh_CN"))
        }

        function order() {
            return PageManager.playlist.map(item => item.id).join(" ")
        }
        function rowAt(list, index) {
            list.positionViewAtIndex(index, ListView.Contain)
            list.forceLayout()
            let found = null
            const children = list.contentItem.children
            for (let i = 0; i < children.length; ++i) {
                if (children[i].index === index)
                    found = children[i]
            }
            verify(found, "row " + index)
            return found
        }

        // The queue in play order: titles, numbers, the playing row marked
        // (also for a screen reader), in the user's language.
        function test_showsTheQueue_data() {
            return [
                { tag: "zh", locale: "zh_CN", title: "接下来播放", playing: "正在播放" },
                { tag: "en", locale: "en_US", title: "Up next", playing: "Playing now" },
            ]
        }
        function test_showsTheQueue(data) {
            S.setLocale(Qt.locale(data.locale))
            const page = createTemporaryObject(pageComponent, window)
            const list = findChild(page, "upNextList")
            tryCompare(list, "count", 4)
            compare(page.title, data.title)
            const playing = rowAt(list, 1)
            verify(playing.playing)
            compare(playing.Accessible.name, "Title 2, 2, " + data.playing)
            compare(rowAt(list, 2).Accessible.name, "Title 3, 3")
            verify(findChild(playing, "playingIndicator").visible)
            verify(!findChild(rowAt(list, 0), "playingIndicator").visible)
        }

        // Ctrl+Down and Ctrl+Up move the selected row and keep it selected;
        // the playing message plays on.
        function test_keysMoveTheSelectedRow() {
            const page = createTemporaryObject(pageComponent, window)
            const list = findChild(page, "upNextList")
            tryCompare(list, "count", 4)
            tryVerify(() => list.activeFocus)
            list.currentIndex = 0
            keyClick(Qt.Key_Down, Qt.ControlModifier)
            compare(order(), "u2 u1 u3 u4")
            compare(list.currentIndex, 1)
            keyClick(Qt.Key_Down, Qt.ControlModifier)
            keyClick(Qt.Key_Down, Qt.ControlModifier)
            compare(order(), "u2 u3 u4 u1")
            keyClick(Qt.Key_Down, Qt.ControlModifier) // already last
            compare(order(), "u2 u3 u4 u1")
            keyClick(Qt.Key_Up, Qt.ControlModifier)
            compare(order(), "u2 u3 u1 u4")
            compare(list.currentIndex, 2)
            compare(PageManager.currentSong.id, "u2")
            compare(PlayerFixture.calls, [])
        }

        // The row's menu moves and removes; "Clear upcoming" leaves the
        // playing one and those before it.
        function test_rowMenuAndClearUpcoming() {
            const page = createTemporaryObject(pageComponent, window)
            const list = findChild(page, "upNextList")
            tryCompare(list, "count", 4)
            let button = findChild(rowAt(list, 3), "queueRowMenuButton")
            compare(button.Accessible.name, S.entryActions + " Title 4")
            mouseClick(button)
            let item = findChild(button, "moveUpItem")
            verify(item)
            tryVerify(() => item.visible)
            mouseClick(item)
            compare(order(), "u1 u2 u4 u3")

            button = findChild(rowAt(list, 0), "queueRowMenuButton")
            mouseClick(button)
            item = findChild(button, "removeItem")
            tryVerify(() => item.visible)
            mouseClick(item)
            compare(order(), "u2 u4 u3")
            tryCompare(list, "count", 3)

            const clear = findChild(page, "clearUpcomingButton")
            verify(clear.enabled)
            mouseClick(clear)
            compare(order(), "u2")
            verify(!clear.enabled)
            compare(PageManager.currentSong.id, "u2")
        }

        // A press on a row plays it.
        function test_pressPlaysTheRow() {
            const page = createTemporaryObject(pageComponent, window)
            const list = findChild(page, "upNextList")
            tryCompare(list, "count", 4)
            mouseClick(rowAt(list, 3))
            tryCompare(PageManager.currentSong, "id", "u4")
            tryVerify(() => PlayerFixture.calls.indexOf("play") >= 0)
        }

        // Dragged by its handle, a row follows the pointer.
        function test_dragHandleMovesTheRow() {
            const page = createTemporaryObject(pageComponent, window)
            const list = findChild(page, "upNextList")
            tryCompare(list, "count", 4)
            const handle = findChild(rowAt(list, 0), "dragHandle")
            compare(handle.Accessible.name, S.reorderHandle)
            mousePress(handle, 10, 10)
            mouseMove(handle, 10, 10 + 64 * 2 + 5)
            mouseRelease(handle, 10, 10 + 64 * 2 + 5)
            tryCompare(PageManager.playlist[2], "id", "u1")
        }
    }
}
