import QtQuick
import QtQuick.Controls
import QtTest
import Halvane
import Halvane.Core

// The keyboard alone: the focus ring, lists as one Tab stop with their row
// keys, dialogs and menus that take the focus and give it back, the
// window's shortcuts, and what a screen over the home page leaves showing.
Item {
    id: window
    width: 420
    height: 600

    FocusRing {
        id: ring
        window: window.Window.window
    }

    ListModel {
        id: playlists
        Component.onCompleted: {
            for (let i = 0; i < 40; ++i)
                append({ name: "List " + i, entries: i })
        }
    }
    ListModel {
        id: messages
        ListElement { messageId: 1; number: "M1"; title: "One"; address: "Here"; url: "http://127.0.0.1:9/1.mp3"; playing: false }
        ListElement { messageId: 2; number: "M2"; title: "Two"; address: "There"; url: "http://127.0.0.1:9/2.mp3"; playing: false }
    }

    Component {
        id: listScreen
        Column {
            property alias before: before
            property alias list: list
            property alias after: after
            width: window.width
            Button { id: before; text: "Before" }
            KeyList {
                id: list
                width: parent.width
                height: 320
                clip: true
                model: playlists
                delegate: PlaylistRow { deletable: true }
            }
            Button { id: after; text: "After" }
        }
    }
    // The rows that stand alone on a screen, each after a button.
    Component {
        id: entryScreen
        Column {
            property alias before: before
            property Item row: children[1]
            width: window.width
            Button { id: before; text: "Before" }
            SettingsEntry { width: parent.width; text: "Entry" }
        }
    }
    Component {
        id: choiceScreen
        Column {
            property alias before: before
            property Item row: children[1]
            width: window.width
            Button { id: before; text: "Before" }
            SettingsChoice { width: parent.width; text: "Choice" }
        }
    }
    Component {
        id: createLineScreen
        Column {
            property alias before: before
            property Item row: children[1]
            width: window.width
            Button { id: before; text: "Before" }
            CreateListLine { width: parent.width }
        }
    }
    ListModel { id: lateRows }
    Component {
        id: lateScreen
        Column {
            property alias before: before
            property alias list: list
            width: window.width
            Button { id: before; text: "Before" }
            KeyList {
                id: list
                width: parent.width
                height: 200
                model: lateRows
                delegate: PlaylistRow {}
            }
        }
    }
    Component {
        id: messageScreen
        KeyList {
            width: window.width
            height: 300
            model: messages
            delegate: MessageListRow {}
        }
    }
    // Rows whose only menu is the queue's (search results, downloads).
    Component {
        id: queueRowsScreen
        Column {
            property alias list: list
            property alias after: after
            width: window.width
            KeyList {
                id: list
                width: parent.width
                height: 200
                model: 3
                delegate: ItemDelegate {
                    required property int index
                    width: ListView.view.width
                    height: 48
                    text: "Row " + index
                    focusPolicy: Qt.NoFocus
                    function openMenu(byKey) { queueButton.openMenu(byKey) }
                    QueueMenuButton { id: queueButton; anchors.right: parent.right; what: "Row" }
                }
            }
            Button { id: after; text: "After" }
        }
    }
    Component {
        id: dialogScreen
        Item {
            property alias opener: opener
            property alias dialog: dialog
            anchors.fill: parent
            Button { id: opener; text: "Open"; onClicked: dialog.open() }
            ModalDialog {
                id: dialog
                parent: Overlay.overlay
                Button { id: inside; objectName: "insideButton"; text: "Inside" }
            }
        }
    }
    Component {
        id: shortcutsComponent
        Item {
            property alias keys: keys
            property alias field: field
            anchors.fill: parent
            KeyboardShortcuts { id: keys; typing: field.activeFocus }
            TextField { id: field }
        }
    }
    Component {
        id: homeComponent
        HomePage { anchors.fill: parent }
    }
    Component {
        id: shortcutsPage
        ShortcutsPage { width: 420; height: 1200 }
    }
    SignalSpy { id: pushed; target: Router; signalName: "pushed" }

    TestCase {
        name: "Keyboard"
        when: windowShown

        // WCAG 2 contrast of two colours.
        function luminance(c) {
            const channel = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
            return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
        }
        function contrast(a, b) {
            const la = luminance(a), lb = luminance(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }

        // The ring's outer line stands out from every surface the program
        // paints, its inner line from the bars painted in the primary colour
        // (where the outer one may not), by 3:1 at least in both themes.
        function test_ringContrast_data() {
            const rows = []
            for (const scheme of ["lightScheme", "darkScheme"]) {
                for (const role of ["surface", "surfaceContainerLow", "surfaceContainer", "surfaceContainerHigh",
                                    "surfaceContainerHighest", "secondaryContainer"])
                    rows.push({ tag: scheme + " outer on " + role, scheme: scheme, line: "focusRing", background: role })
                for (const role of ["primary"])
                    rows.push({ tag: scheme + " inner on " + role, scheme: scheme, line: "focusRingInner", background: role })
            }
            return rows
        }
        function test_ringContrast(data) {
            const scheme = Theme[data.scheme]
            verify(scheme[data.line] !== undefined, "the scheme has " + data.line)
            const ratio = contrast(scheme[data.line], scheme[data.background])
            verify(ratio >= 3, data.line + " on " + data.background + ": " + ratio.toFixed(2) + ":1")
        }

        function rectOf(item) {
            return item.mapToItem(window, 0, 0, item.width, item.height)
        }
        function ringsItem(item) {
            const r = rectOf(item)
            return ring.target === item && ring.visible
                && Math.abs(ring.x - r.x) < 1 && Math.abs(ring.y - r.y) < 1
                && Math.abs(ring.width - r.width) < 1 && Math.abs(ring.height - r.height) < 1
        }
        function rowShown(list) {
            const row = list.currentItem
            return row !== null && row.y >= list.contentY - 0.5 && row.y + row.height <= list.contentY + list.height + 0.5
        }

        // The list is one Tab stop between the controls around it (its rows
        // and their dustbins are none); Tab lands on its current row, ringed.
        function test_listIsOneTabStopInReadingOrder() {
            const screen = createTemporaryObject(listScreen, window)
            screen.before.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            verify(screen.list.activeFocus, "Tab goes from the button to the list")
            verify(screen.list.currentItem.activeFocus, "the current row has the focus")
            compare(screen.list.currentIndex, 0)
            tryVerify(() => ringsItem(screen.list.currentItem), 2000, "the ring is on the first row")
            keyClick(Qt.Key_Tab)
            verify(screen.after.activeFocus, "the next Tab leaves the list for the button after it")
            tryVerify(() => ringsItem(screen.after), 2000, "the ring is on the button")
            keyClick(Qt.Key_Backtab)
            verify(screen.list.currentItem.activeFocus, "Shift+Tab comes back to the row")
            keyClick(Qt.Key_Backtab)
            verify(screen.before.activeFocus)
        }

        // A settings entry, a choice row ("Light", "Dark", the sleep timer's
        // choices) and "Create a New List" are Tab stops, ringed, and act on
        // Return and on Space.
        function test_standAloneRowsAreTabStops_data() {
            const rows = []
            for (const key of [Qt.Key_Return, Qt.Key_Space]) {
                const keyName = key === Qt.Key_Return ? "Return" : "Space"
                rows.push({ tag: "entry " + keyName, screen: entryScreen, signal: "clicked", key: key })
                rows.push({ tag: "choice " + keyName, screen: choiceScreen, signal: "activated", key: key })
                rows.push({ tag: "create line " + keyName, screen: createLineScreen, signal: "clicked", key: key })
            }
            return rows
        }
        function test_standAloneRowsAreTabStops(data) {
            const screen = createTemporaryObject(data.screen, window)
            screen.before.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            verify(screen.row.activeFocus, "Tab goes from the button to the row")
            tryVerify(() => ringsItem(screen.row), 2000, "the ring is on the row")
            const spy = createTemporaryObject(signalSpy, window, { target: screen.row, signalName: data.signal })
            keyClick(data.key)
            compare(spy.count, 1, "the key acts once")
        }

        // A list whose rows come after it was made (as the catalogue's do):
        // Tab still lands on its first row.
        function test_tabLandsOnARowOfAListFilledLater() {
            lateRows.clear()
            const screen = createTemporaryObject(lateScreen, window)
            for (let i = 0; i < 5; ++i)
                lateRows.append({ name: "Late " + i, entries: i })
            screen.before.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            verify(screen.list.currentItem !== null, "the list has a current row")
            verify(screen.list.currentItem.activeFocus, "the first row has the focus")
            compare(screen.list.currentItem.name, "Late 0")
            tryVerify(() => ringsItem(screen.list.currentItem), 2000)
        }

        // Up, Down, Page Up, Page Down, Home and End move the current row,
        // which stays in view and ringed.
        function test_rowKeysMoveTheCurrentRow_data() {
            return [
                { tag: "Down", keys: [Qt.Key_Down], index: 1 },
                { tag: "Down then Up", keys: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Up], index: 1 },
                { tag: "End", keys: [Qt.Key_End], index: 39 },
                { tag: "End then Home", keys: [Qt.Key_End, Qt.Key_Home], index: 0 },
                { tag: "Page Down", keys: [Qt.Key_PageDown], index: -1 },
                { tag: "End then Page Up", keys: [Qt.Key_End, Qt.Key_PageUp], index: -2 },
                { tag: "Up at the top", keys: [Qt.Key_Up], index: 0 }
            ]
        }
        function test_rowKeysMoveTheCurrentRow(data) {
            const screen = createTemporaryObject(listScreen, window)
            const list = screen.list
            screen.before.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            for (const key of data.keys)
                keyClick(key)
            // -1: a page down from the top; -2: a page up from the end.
            const expected = data.index === -1 ? list.pageRows : data.index === -2 ? 39 - list.pageRows : data.index
            verify(list.pageRows >= 3, "a page is several rows: " + list.pageRows)
            compare(list.currentIndex, expected)
            verify(list.currentItem.activeFocus)
            tryVerify(() => rowShown(list), 2000, "the current row is in view")
            tryVerify(() => ringsItem(list.currentItem), 2000, "the ring is on the current row")
        }

        // Return and Space act on the current row as a tap does; Delete
        // deletes it where it has a dustbin.
        function test_returnSpaceAndDeleteActOnTheRow_data() {
            return [
                { tag: "Return", key: Qt.Key_Return, signal: "tapped" },
                { tag: "Enter", key: Qt.Key_Enter, signal: "tapped" },
                { tag: "Space", key: Qt.Key_Space, signal: "tapped" },
                { tag: "Delete", key: Qt.Key_Delete, signal: "deleteRequested" }
            ]
        }
        function test_returnSpaceAndDeleteActOnTheRow(data) {
            const screen = createTemporaryObject(listScreen, window)
            screen.before.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Down)
            const spy = createTemporaryObject(signalSpy, window, { target: screen.list.currentItem, signalName: data.signal })
            keyClick(data.key)
            compare(spy.count, 1, "the key acts once")
            compare(spy.signalArguments[0][0], "List 1")
        }
        Component { id: signalSpy; SignalSpy {} }

        // A click leaves no ring behind; the next navigation key brings it back.
        function test_clickHidesTheRingAKeyShowsIt() {
            const screen = createTemporaryObject(listScreen, window)
            screen.before.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            tryVerify(() => ring.visible)
            mouseClick(screen.after)
            verify(!ring.visible, "no ring after a click")
            keyClick(Qt.Key_Backtab)
            tryVerify(() => ringsItem(screen.list.currentItem), 2000)
        }

        // The Menu key and Shift+F10 open the row's menu, which takes the
        // focus; Escape closes it and the row has the focus again.
        function test_menuKeyOpensTheRowMenu_data() {
            return [ { tag: "Menu", key: Qt.Key_Menu, modifiers: Qt.NoModifier },
                     { tag: "Shift+F10", key: Qt.Key_F10, modifiers: Qt.ShiftModifier } ]
        }
        function test_menuKeyOpensTheRowMenu(data) {
            const list = createTemporaryObject(messageScreen, window)
            list.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Down)
            const row = list.currentItem
            verify(row.activeFocus)
            keyClick(data.key, data.modifiers)
            let menu = null
            tryVerify(() => {
                const focused = window.Window.window.activeFocusItem
                return focused !== null && focused !== row && !row.activeFocus && focused.objectName === "playNextEntry"
            }, 3000, "the menu's first entry has the focus")
            keyClick(Qt.Key_Escape)
            tryVerify(() => row.activeFocus, 3000, "the row has the focus back")
        }

        // The queue's menu button in a row is no Tab stop; the row's Menu
        // key opens its menu with the focus on "Play next", and Escape gives
        // the focus back to the row.
        function test_queueMenuOfARowFromTheKeyboard() {
            const screen = createTemporaryObject(queueRowsScreen, window)
            screen.list.forceActiveFocus(Qt.TabFocusReason)
            const row = screen.list.currentItem
            verify(row.activeFocus)
            keyClick(Qt.Key_Tab)
            verify(screen.after.activeFocus, "Tab goes past the rows' menu buttons")
            keyClick(Qt.Key_Backtab)
            verify(row.activeFocus)
            keyClick(Qt.Key_Menu)
            tryVerify(() => {
                const focused = window.Window.window.activeFocusItem
                return focused !== null && focused.objectName === "playNextEntry"
            }, 3000, "the menu's first entry has the focus")
            keyClick(Qt.Key_Escape)
            tryVerify(() => row.activeFocus, 3000, "the row has the focus back")
        }

        // A dialog takes the focus (its first control) when it opens and
        // gives it back to the control that opened it when it closes.
        function test_dialogTakesAndGivesBackTheFocus() {
            const screen = createTemporaryObject(dialogScreen, window)
            screen.opener.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryVerify(() => screen.dialog.opened, 3000)
            const focused = window.Window.window.activeFocusItem
            verify(focused !== null && focused.objectName === "insideButton", "focus on " + focused)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !screen.dialog.visible, 3000)
            tryVerify(() => screen.opener.activeFocus, 3000, "the opener has the focus back")
        }

        // Each shortcut acts once; a text field keeps the keys that type.
        function test_shortcutsActOnceAndNeverTakeTyping() {
            const screen = createTemporaryObject(shortcutsComponent, window)
            const speed = ListeningAids.speed
            speed.setSpeed(1.0)
            window.forceActiveFocus()
            keyClick(Qt.Key_BracketRight)
            compare(speed.speed, 1.0 + speed.step, "] is faster by one step")
            keyClick(Qt.Key_BracketLeft)
            keyClick(Qt.Key_BracketLeft)
            compare(speed.speed, 1.0 - speed.step, "[ is slower by one step")
            pushed.clear()
            keyClick(Qt.Key_F1)
            compare(pushed.count, 1)
            compare(pushed.signalArguments[0][0].location, "/shortcuts")
            keyClick(Qt.Key_F1)
            compare(pushed.count, 1, "F1 on the shortcuts screen opens no second one")
            Router.pop()

            screen.field.forceActiveFocus()
            keyClick(Qt.Key_BracketLeft)
            keyClick(Qt.Key_BracketRight)
            compare(screen.field.text, "[]", "typed into the field")
            compare(speed.speed, 1.0 - speed.step, "the speed did not change while typing")
            speed.setSpeed(1.0)
        }

        // The shortcuts screen lists every shortcut the window defines, in
        // words of the interface's language.
        function test_shortcutsScreenListsTheTable() {
            const screen = createTemporaryObject(shortcutsComponent, window)
            const page = createTemporaryObject(shortcutsPage, window, { table: screen.keys.table })
            verify(page)
            const list = findChild(page, "shortcutsList")
            tryCompare(list, "count", screen.keys.table.length)
            for (const entry of screen.keys.table)
                verify(S[entry.text] !== undefined && S[entry.text] !== "", "a text for " + entry.text)
        }

        // Under the search page nothing of the home page is reported as
        // showing; closing it shows the home page again with the focus back
        // on the search button.
        function test_searchCoversTheHomePage() {
            const home = createTemporaryObject(homeComponent, window)
            const messages = findChild(home, "searchButton")
            verify(messages, "the search button")
            messages.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryVerify(() => { const field = findChild(home, "queryField"); return field !== null && field.activeFocus }, 3000)
            const pages = findChild(home, "homePages")
            verify(!pages.visible, "the home pages are hidden under the search page")
            keyClick(Qt.Key_Escape)
            tryVerify(() => pages.visible, 3000)
            tryVerify(() => messages.activeFocus, 3000, "the search button has the focus back")
        }
    }
}
