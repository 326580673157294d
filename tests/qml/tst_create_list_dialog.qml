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
            const input = dialog.contentChildren[0]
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
            compare(dialog.contentChildren[0].text, "  ")
            compare(button(dialog, S.Cancel).Accessible.name, S.Cancel)
            button(dialog, S.Confirm).Accessible.pressAction()
            tryVerify(() => !dialog.visible, 3000)
            compare(fakeScreen.creates, 1)
            compare(fakeScreen.nameText, "  ")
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
