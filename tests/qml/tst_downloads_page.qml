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
        DownloadsPage { anchors.fill: parent }
    }
    Component {
        id: rowComponent
        MessageListRow { width: 400 }
    }

    TestCase {
        name: "Downloads"
        when: windowShown

        // The queue reads what is kept once, after the program's start; its
        // list is made again then, so the tests begin after it.
        function initTestCase() {
            tryVerify(() => Downloads.loaded, 10000)
        }

        function cleanup() {
            S.setLocale(Qt.locale("zh_CN"))
        }

        // The list's row at `index`, once it is made (a busy machine lays
        // the page out later).
        function rowAt(list, index) {
            list.forceLayout()
            tryVerify(() => list.itemAtIndex(index) !== null, 5000, "the row is made")
            return list.itemAtIndex(index)
        }

        function entryOf(row) {
            mouseClick(findChild(row, "rowMenuButton"))
            const entry = findChild(findChild(row, "rowMenuButton"), "downloadEntry")
            verify(entry)
            return entry
        }

        // Nothing downloaded: the page says so in the user's language and
        // shows no total.
        function test_emptyState_data() {
            return [
                { tag: "zh", locale: "zh_CN", text: "还没有下载的信息", title: "下载" },
                { tag: "en", locale: "en_US", text: "No downloaded messages yet", title: "Downloads" },
            ]
        }
        function test_emptyState(data) {
            S.setLocale(Qt.locale(data.locale))
            const page = createTemporaryObject(pageComponent, window)
            const empty = findChild(page, "downloadsEmpty")
            tryVerify(() => empty.visible)
            compare(empty.text, data.text)
            compare(empty.Accessible.name, data.text)
            compare(page.title, data.title)
            verify(!findChild(page, "downloadsTotal").visible)
        }

        // The space limit's "no limit" follows a change of language on an
        // open page, as every other text does.
        function test_limitFollowsTheLanguage() {
            const page = createTemporaryObject(pageComponent, window)
            const limit = findChild(page, "downloadLimit")
            verify(limit)
            compare(limit.value, 0)
            compare(limit.displayText, "不限")
            S.setLocale(Qt.locale("en_US"))
            compare(limit.displayText, "No limit")
        }

        // From the row's menu: downloading shows a bar that says how far it
        // is, then the mark; the entry then removes it, and the Downloads
        // page lists it with its size until it is removed there.
        function test_rowMenuDownloadsAndPageRemoves() {
            DownloadFixture.hold(50000)
            const url = DownloadFixture.serve("QML-1", 200000)
            const row = createTemporaryObject(rowComponent, window,
                { index: 0, messageId: 7, number: "QML-1", title: "Faith", address: "Hall", url: url, playing: false })
            // Both are made only while they show.
            const bar = () => findChild(row, "downloadProgress")
            const mark = () => findChild(row, "downloadedMark")
            verify(!bar() && !mark())

            let entry = entryOf(row)
            compare(entry.text, S.download)
            compare(entry.Accessible.name, "下载")
            mouseClick(entry)
            tryVerify(() => bar() && bar().visible && bar().value >= 0.25, 5000, "the bar shows the part that has arrived")
            compare(bar().Accessible.name, "正在下载 25%")
            entry = entryOf(row)
            compare(entry.text, "取消下载")
            keyClick(Qt.Key_Escape)

            DownloadFixture.release()
            tryVerify(() => mark() && mark().visible && !bar(), 5000, "the mark once it is kept")
            compare(mark().Accessible.name, "已下载")
            entry = entryOf(row)
            compare(entry.text, "删除下载")
            keyClick(Qt.Key_Escape)

            const page = createTemporaryObject(pageComponent, window)
            const list = findChild(page, "downloadsList")
            tryCompare(list, "count", 1)
            verify(findChild(page, "downloadsTotal").text.startsWith("已用 0.2 MB"))
            verify(!findChild(page, "downloadsEmpty").visible)
            list.forceLayout()
            waitForRendering(page)
            const remove = findChild(rowAt(list, 0), "removeDownload")
            compare(remove.Accessible.name, "删除下载 Faith")
            compare(findChild(rowAt(list, 0), "downloadDetails").text.endsWith("0.2 MB"), true)
            mouseClick(remove)
            tryCompare(list, "count", 0)
            verify(findChild(page, "downloadsEmpty").visible)
            tryVerify(() => !mark())
            compare(Downloads.stateOf(url), Downloads.None)
        }

        // A paused or failed download's row menu offers to cancel it, as
        // its entry does, and not to download it: the entry ends it and its
        // part file.
        function test_rowMenuCancelsAStoppedDownload_data() {
            return [ { tag: "paused", name: "QML-5", served: true },
                     { tag: "failed", name: "QML-6", served: false } ]
        }
        function test_rowMenuCancelsAStoppedDownload(data) {
            DownloadFixture.hold(20000)
            const served = DownloadFixture.serve(data.name, 100000)
            const url = data.served ? served : served.replace(data.name, data.name + "-gone")
            const row = createTemporaryObject(rowComponent, window,
                { index: 0, messageId: 9, number: data.name, title: "Grace", address: "Hall", url: url, playing: false })
            mouseClick(entryOf(row))
            if (data.served) {
                tryVerify(() => Downloads.progressOf(url) > 0, 5000)
                Downloads.pause(url)
                compare(Downloads.stateOf(url), Downloads.Paused)
            } else {
                tryCompare(row, "downloadState", Downloads.Failed, 5000)
            }
            DownloadFixture.release()
            const entry = entryOf(row)
            compare(entry.text, "取消下载")
            compare(entry.Accessible.name, "取消下载")
            mouseClick(entry)
            tryCompare(row, "downloadState", Downloads.None)
        }

        // A row waiting its turn shows a still, empty bar and says it waits:
        // a moving bar on every waiting row of a long list kept the
        // interface drawing for as long as the queue ran.
        function test_waitingRowStandsStill() {
            DownloadFixture.hold(20000)
            const urls = ["QML-7", "QML-8", "QML-9"].map(name => DownloadFixture.serve(name, 100000))
            for (let i = 0; i < urls.length; ++i)
                verify(Downloads.download({ number: "QML-" + (7 + i), url: urls[i], title: "W" + i, address: "", messageId: "" }))
            tryVerify(() => Downloads.progressOf(urls[0]) > 0 && Downloads.progressOf(urls[1]) > 0, 5000)
            compare(Downloads.stateOf(urls[2]), Downloads.Queued)
            const row = createTemporaryObject(rowComponent, window,
                { index: 0, messageId: 10, number: "QML-9", title: "W2", address: "Hall", url: urls[2], playing: false })
            const bar = findChild(row, "downloadProgress")
            verify(bar && bar.visible)
            verify(!bar.indeterminate)
            compare(bar.value, 0)
            compare(bar.Accessible.name, "等待中")
            for (const url of urls)
                Downloads.remove(url)
            DownloadFixture.release()
            tryCompare(row, "downloadState", Downloads.None)
        }

        // Reached with Tab, the list's current row takes the keys: Space
        // pauses and resumes it, Delete cancels it; the row shows it is the
        // one.
        function test_keysActOnTheCurrentRow() {
            DownloadFixture.hold(20000)
            const url = DownloadFixture.serve("QML-11", 100000)
            verify(Downloads.download({ number: "QML-11", url: url, title: "Keys", address: "", messageId: "" }))
            try {
                const page = createTemporaryObject(pageComponent, window)
                const list = findChild(page, "downloadsList")
                const row = rowAt(list, 0)
                waitForRendering(page)
                for (let i = 0; i < 6 && !list.activeFocus; ++i)
                    keyClick(Qt.Key_Tab)
                verify(list.activeFocus)
                verify(row.highlighted)
                keyClick(Qt.Key_Space)
                tryCompare(row, "downloadState", Downloads.Paused)
                keyClick(Qt.Key_Space)
                verify(row.downloadState !== Downloads.Paused)
                keyClick(Qt.Key_Delete)
                tryCompare(list, "count", 0)
                compare(Downloads.stateOf(url), Downloads.None)
            } finally {
                Downloads.remove(url)
                DownloadFixture.release()
            }
        }

        // A download on its way is listed with its bar; its button pauses
        // it (the row says so) and resumes it, by mouse and by the Space key;
        // each button says what it does to which message.
        function test_pageControlsTheQueue() {
            DownloadFixture.hold(40000)
            const url = DownloadFixture.serve("QML-2", 200000)
            verify(Downloads.download({ number: "QML-2", url: url, title: "Hope", address: "", messageId: "8" }))
            const page = createTemporaryObject(pageComponent, window)
            const list = findChild(page, "downloadsList")
            tryCompare(list, "count", 1)
            const row = rowAt(list, 0)
            waitForRendering(page)
            // The bar is made while there is progress to show.
            tryVerify(() => {
                const bar = findChild(row, "downloadProgress")
                return bar !== null && bar.visible && bar.value >= 0.2
            }, 5000)
            const pause = findChild(row, "pauseDownload")
            verify(pause && pause.visible)
            compare(pause.Accessible.name, "暂停 Hope")
            compare(findChild(row, "removeDownload").Accessible.name, "取消下载 Hope")
            // A cross, not the player's downward chevron.
            compare(findChild(row, "removeDownloadIcon").name, "clear")
            mouseClick(pause)
            tryCompare(row, "downloadState", Downloads.Paused)
            // It says how much of how much it has, and keeps its bar.
            verify(/^已暂停  0\.0 \/ 0\.2 MB$/.test(findChild(row, "downloadDetails").text),
                   findChild(row, "downloadDetails").text)
            verify(findChild(row, "downloadProgress").visible)
            const resume = findChild(row, "resumeDownload")
            compare(resume.Accessible.name, "继续 Hope")
            DownloadFixture.release()
            row.forceActiveFocus()
            keyClick(Qt.Key_Space)
            tryCompare(row, "downloadState", Downloads.Done, 5000)
            compare(findChild(row, "removeDownload").Accessible.name, "删除下载 Hope")
            mouseClick(findChild(row, "removeDownload"))
            tryCompare(list, "count", 0)
        }
    }
}
