// A list of rows as the keyboard uses it: one Tab stop, whose current row
// has the focus (and the focus ring) and stays in view. Up and Down move
// one row, Page Up and Page Down a screenful, Home and End to the ends;
// Return acts on the row as a tap does (Space too: the row is a button).
// The Menu key or Shift+F10 opens the row's menu and Delete removes it,
// where the row has them: its functions openMenu(true) and removeByKey().
// The rows themselves take no Tab stop (focusPolicy: Qt.NoFocus), nor do
// the buttons inside them.
import QtQuick

ListView {
    id: view
    activeFocusOnTab: true
    keyNavigationEnabled: true

    // The rows a page key moves: those the list shows, less one.
    readonly property int pageRows: Math.max(1, Math.floor(height / (currentItem ? Math.max(1, currentItem.height) : 56)) - 1)

    // A list filled after it was made has no current row: the focus finds one.
    onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0

    function moveTo(index) {
        if (count === 0)
            return
        currentIndex = Math.max(0, Math.min(count - 1, index))
        positionViewAtIndex(currentIndex, ListView.Contain)
    }

    Keys.onPressed: event => {
        const row = currentItem
        switch (event.key) {
        case Qt.Key_Home: moveTo(0); break
        case Qt.Key_End: moveTo(count - 1); break
        case Qt.Key_PageUp: moveTo(currentIndex - pageRows); break
        case Qt.Key_PageDown: moveTo(currentIndex + pageRows); break
        case Qt.Key_Return:
        case Qt.Key_Enter:
            if (row === null || row.clicked === undefined)
                return
            row.clicked()
            break
        case Qt.Key_Menu:
            if (row === null || row.openMenu === undefined)
                return
            row.openMenu(true)
            break
        case Qt.Key_F10:
            if (!(event.modifiers & Qt.ShiftModifier) || row === null || row.openMenu === undefined)
                return
            row.openMenu(true)
            break
        case Qt.Key_Delete:
            if (row === null || row.removeByKey === undefined)
                return
            row.removeByKey()
            break
        default:
            return
        }
        event.accepted = true
    }
}
