import QtQuick
import QtTest
import Halvane
import Halvane.Core

Item {
    id: window
    width: 400
    height: 400

    Component {
        id: menuComponent
        SortMenu {
            anchors.right: parent.right
            texts: [S.Descending, S.Ascend, S.DisListen, S.DisNListen]
            codes: ["a", "b", "c", "e"]
            hint: S.Descending
        }
    }
    FontMetrics { id: metrics }

    TestCase {
        name: "SortMenu"
        when: windowShown

        function cleanup() {
            S.setLocale(Qt.locale("zh_CN"))
        }

        function test_hintThenChoice() {
            const menu = createTemporaryObject(menuComponent, window)
            compare(menu.displayText, S.Descending)
            menu.choice = "e"
            compare(menu.displayText, S.DisNListen)
            menu.choice = ""
            compare(menu.displayText, S.Descending)
        }

        function test_choosingReportsTheCode() {
            const menu = createTemporaryObject(menuComponent, window)
            let chosen = []
            menu.chosen.connect(code => chosen.push(code))
            menu.popup.open()
            tryVerify(() => menu.popup.opened, 3000)
            const list = menu.popup.contentItem
            tryVerify(() => list.itemAtIndex(2) !== null, 3000)
            mouseClick(list.itemAtIndex(2))
            compare(chosen, ["c"])
        }

        // A press (the accessibility action) while the list fades out opens
        // it again rather than closing it once more.
        function test_pressWhileClosingOpensAgain() {
            const menu = createTemporaryObject(menuComponent, window)
            menu.popup.open()
            tryVerify(() => menu.popup.opened, 3000)
            menu.popup.close()
            verify(menu.popup.visible && !menu.popup.opened)
            menu.togglePopup()
            tryVerify(() => menu.popup.opened, 3000)
            menu.togglePopup()
            tryVerify(() => !menu.popup.visible, 3000)
        }

        // Opened by the accessibility press, the list takes the keyboard:
        // Escape closes it, as when opened by a click.
        function test_escapeClosesWhatThePressOpened() {
            const other = createTemporaryObject(menuComponent, window, { "anchors.right": undefined })
            const menu = createTemporaryObject(menuComponent, window)
            other.forceActiveFocus()
            menu.togglePopup()
            tryVerify(() => menu.popup.opened, 3000)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !menu.popup.visible, 3000)
            // And it closes when the keyboard moves on, to a menu opened next.
            menu.togglePopup()
            tryVerify(() => menu.popup.opened, 3000)
            other.forceActiveFocus()
            tryVerify(() => !menu.popup.visible, 3000)
        }

        // Every entry fits, in both languages, at 0.8 of the text size.
        function test_everyEntryFits_data() {
            return [{ tag: "zh", locale: "zh_CN" }, { tag: "en", locale: "en_US" }]
        }
        function test_everyEntryFits(data) {
            S.setLocale(Qt.locale(data.locale))
            const menu = createTemporaryObject(menuComponent, window)
            compare(menu.font.pixelSize, Math.round(Theme.textSize * 0.8))
            metrics.font = menu.font
            menu.popup.open()
            tryVerify(() => menu.popup.opened, 3000)
            const list = menu.popup.contentItem
            for (let i = 0; i < menu.texts.length; ++i) {
                tryVerify(() => list.itemAtIndex(i) !== null, 3000)
                const entry = list.itemAtIndex(i)
                compare(entry.font.pixelSize, menu.font.pixelSize)
                verify(entry.contentItem.width >= metrics.advanceWidth(menu.texts[i]),
                       menu.texts[i] + " is cut: " + entry.contentItem.width)
            }
            menu.popup.close()
            for (const code of menu.codes) {
                menu.choice = code
                verify(menu.contentItem.width >= metrics.advanceWidth(menu.displayText),
                       menu.displayText + " is cut in the closed menu")
            }
        }
    }
}
