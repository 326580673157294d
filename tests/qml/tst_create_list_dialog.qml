import QtQuick
import QtQuick.Controls
import QtTest
import Halvane
import Halvane.Core

Item {
    id: window
    width: 400
    height: 600

    // Stands in for a playlist screen: its name text and its create.
    QtObject {
        id: fakeScreen
        property string nameText: ""
        property int creates: 0
        function addList() { creates += 1 }
    }

    Component {
        id: dialogComponent
        CreateListDialog { owner: fakeScreen }
    }

    TestCase {
        name: "CreateListDialog"
        when: windowShown

        function init() {
            fakeScreen.nameText = ""
            fakeScreen.creates = 0
        }
        function cleanup() {
            S.setLocale(Qt.locale("zh_CN"))
        }

        function button(dialog, text) {
            const box = dialog.footer
            for (let i = 0; i < box.count; ++i) {
                const b = box.itemAt(i)
                if (b.text === text)
                    return b
            }
            return null
        }
        function openDialog() {
            const dialog = createTemporaryObject(dialogComponent, window)
            dialog.open()
            tryVerify(() => dialog.opened, 3000)
            return dialog
        }

        // The field takes the keys at once; what is typed stays with the
        // screen when the dialog is cancelled, and shows again when it reopens.
        function test_cancelKeepsTheTypedName() {
            let dialog = openDialog()
            const input = findChild(dialog.contentItem, "nameField")
            tryVerify(() => input.activeFocus, 3000)
            compare(input.placeholderText, S.EName)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_B)
            compare(fakeScreen.nameText, "a b")
            mouseClick(button(dialog, S.Cancel))
            tryVerify(() => !dialog.visible, 3000)
            compare(fakeScreen.creates, 0)

            dialog.open()
            tryVerify(() => dialog.opened, 3000)
            compare(input.text, "a b")
            tryVerify(() => input.activeFocus, 3000)
        }

        function test_confirmCreatesAndCloses() {
            fakeScreen.nameText = "  "
            const dialog = openDialog()
            compare(findChild(dialog.contentItem, "nameField").text, "  ")
            compare(button(dialog, S.Cancel).Accessible.name, S.Cancel)
            button(dialog, S.Confirm).Accessible.pressAction()
            tryVerify(() => !dialog.visible, 3000)
            compare(fakeScreen.creates, 1)
            compare(fakeScreen.nameText, "  ")
        }

        // A name stops at the longest one an export carries, and the line
        // under the field says so in the user's language: in the error
        // colour once the name is that long. A longer name kept by the
        // screen comes back cut to it.
        function test_nameLengthIsLimited_data() {
            return [
                { tag: "en", locale: "en_US", hint: "A playlist name has at most 500 characters" },
                { tag: "zh", locale: "zh_CN", hint: "播放列表名称最多 500 个字符" },
            ]
        }
        function test_nameLengthIsLimited(data) {
            S.setLocale(Qt.locale(data.locale))
            compare(LibraryStore.MaximumNameLength, 500)
            fakeScreen.nameText = "n".repeat(499)
            const dialog = openDialog()
            const input = findChild(dialog.contentItem, "nameField")
            const hint = findChild(dialog.contentItem, "nameLimit")
            tryVerify(() => input.activeFocus, 3000)
            verify(hint.visible)
            verify(hint.text.startsWith(data.hint), hint.text)
            verify(hint.text.endsWith("499/500"), hint.text)
            verify(!hint.reached)
            input.cursorPosition = input.length
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            compare(input.length, 500)
            compare(fakeScreen.nameText, "n".repeat(499) + "a")
            verify(hint.reached)
            verify(Qt.colorEqual(hint.color, Theme.error))
            verify(hint.text.endsWith("500/500"), hint.text)
            mouseClick(button(dialog, S.Cancel))
            tryVerify(() => !dialog.visible, 3000)

            fakeScreen.nameText = "x".repeat(700)
            dialog.open()
            tryVerify(() => dialog.opened, 3000)
            compare(input.length, 500)
            compare(fakeScreen.nameText.length, 500)
        }

        function test_escapeAndOutsideClose() {
            let dialog = openDialog()
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible, 3000)
            dialog.open()
            tryVerify(() => dialog.opened, 3000)
            mouseClick(window, 5, 5)
            tryVerify(() => !dialog.visible, 3000)
            compare(fakeScreen.creates, 0)
        }
    }
}
