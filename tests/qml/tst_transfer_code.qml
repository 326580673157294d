import QtQuick
import QtQuick.Controls
import QtTest
import Halvane
import Halvane.Core

// The transfer code offers Copy on a long press (which selects it whole)
// and on a right click (for the part selected).
Item {
    id: window
    width: 420
    height: 800

    Component { id: pageComponent; ListenedTransferPage { anchors.fill: parent } }

    TestCase {
        name: "TransferCode"
        when: windowShown

        function openWithCode(code) {
            const page = createTemporaryObject(pageComponent, window)
            verify(page)
            const field = findChild(page, "codeText")
            field.text = code
            return { page: page, field: field, menu: findChild(page, "codeMenu"), copy: findChild(page, "codeCopy") }
        }

        function test_longPressOffersCopy() {
            Clipboard.setText("")
            const shown = openWithCode("K7Q2XW")
            verify(!shown.menu.visible)
            mousePress(shown.field, 10, shown.field.height / 2)
            tryVerify(() => shown.menu.visible, 3000, "a long press opens the menu")
            mouseRelease(shown.field, 10, shown.field.height / 2)
            compare(shown.field.selectedText, "K7Q2XW")
            compare(shown.copy.text, S.copy)
            verify(shown.copy.enabled)
            mouseClick(shown.copy)
            compare(Clipboard.text(), "K7Q2XW")
            tryVerify(() => !shown.menu.visible, 3000)
        }

        function test_rightClickCopiesTheSelection() {
            Clipboard.setText("")
            const shown = openWithCode("K7Q2XW")
            shown.field.select(0, 3)
            mouseClick(shown.field, 10, shown.field.height / 2, Qt.RightButton)
            tryVerify(() => shown.menu.visible, 3000)
            mouseClick(shown.copy)
            compare(Clipboard.text(), "K7Q")
        }

        function test_nothingToCopyWithoutACode() {
            const shown = openWithCode("")
            mouseClick(shown.field, 10, shown.field.height / 2, Qt.RightButton)
            tryVerify(() => shown.menu.visible, 3000)
            verify(!shown.copy.enabled)
            shown.menu.close()
        }
    }
}
