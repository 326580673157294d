// "Create a New List": one name field, focused at once, showing the screen's
// name text (kept when the dialog closes); Cancel, or a tap outside, closes
// it; Confirm creates and closes. The field takes a name of at most
// LibraryStore.MaximumNameLength characters (what an export carries); the
// line under it says so, in the error colour once the name is that long.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvane.Core
import Halvane

ModalDialog {
    id: dialog
    // The screen whose name text and create the dialog uses.
    required property QtObject owner

    title: S.AList
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(360, (parent ? parent.width : 360) - 48)
    // A popup lies on the window's overlay, outside the pages' font: the
    // buttons show their texts as given, not in capitals.
    font.capitalization: Font.MixedCase
    Material.background: Theme.surfaceContainerHigh

    // The field takes the keys at once, not only once the dialog has faded in.
    onAboutToShow: field.forceActiveFocus()
    onOpened: field.forceActiveFocus()

    Column {
        width: parent.width
        spacing: 4

        TextField {
            id: field
            objectName: "nameField"
            focus: true
            width: parent.width
            text: dialog.owner.nameText
            maximumLength: LibraryStore.MaximumNameLength
            placeholderText: S.EName
            Accessible.name: S.EName
            Accessible.description: limitHint.text
            Accessible.role: Accessible.EditableText
            onTextChanged: dialog.owner.nameText = text
            onAccepted: confirmButton.clicked()
        }

        Label {
            id: limitHint
            objectName: "nameLimit"
            readonly property bool reached: field.length >= field.maximumLength
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: Theme.textSize * 0.75
            color: reached ? Theme.error : Theme.contentOnSurfaceVariant
            text: S.playlistNameLimit.arg(field.maximumLength) + "  " + field.length + "/" + field.maximumLength
        }
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        Button {
            text: S.Cancel
            flat: true
            Accessible.name: text
            Accessible.role: Accessible.Button
            Accessible.onPressAction: clicked()
            onClicked: dialog.close()
        }
        Button {
            id: confirmButton
            text: S.Confirm
            flat: true
            Accessible.name: text
            Accessible.role: Accessible.Button
            Accessible.onPressAction: clicked()
            onClicked: {
                dialog.owner.addList()
                dialog.close()
            }
        }
    }
}
