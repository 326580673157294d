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

        function cleanup() {
            S.setLocale(Qt.locale("zh_CN"))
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
            const remove = findChild(list.itemAtIndex(0), "removeDownload")
            compare(remove.Accessible.name, "删除下载 Faith")
            compare(findChild(list.itemAtIndex(0), "downloadDetails").text.endsWith("0.2 MB"), true)
            mouseClick(remove)
            tryCompare(list, "count", 0)
            verify(findChild(page, "downloadsEmpty").visible)
            tryVerify(() => !mark())
            compare(Downloads.stateOf(url), Downloads.None)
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
            list.forceLayout()
            waitForRendering(page)
            const row = list.itemAtIndex(0)
            tryVerify(() => findChild(row, "downloadProgress").visible && findChild(row, "downloadProgress").value >= 0.2, 5000)
            const pause = findChild(row, "pauseDownload")
            verify(pause && pause.visible)
            compare(pause.Accessible.name, "暂停 Hope")
            compare(findChild(row, "removeDownload").Accessible.name, "取消下载 Hope")
            mouseClick(pause)
            tryCompare(row, "downloadState", Downloads.Paused)
            verify(findChild(row, "downloadDetails").text.startsWith("已暂停"))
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
