// "Keyboard shortcuts" ("/shortcuts", from F1 or Ctrl+? anywhere and from
// the My page): each key the window answers to and what it does, as the
// window's KeyboardShortcuts define them. One row per shortcut; the list is
// one Tab stop and moves with the arrow keys.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "shortcutsPage"
    title: S.keyboardShortcuts
    background: Rectangle { color: Theme.surface }
    // KeyboardShortcuts.table: { keys, text } with text the key of the text.
    property var table: []

    KeyList {
        id: list
        objectName: "shortcutsList"
        anchors.fill: parent
        clip: true
        focus: true
        activeFocusOnTab: true
        model: page.table
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Accessible.name: S.keyboardShortcuts
        Accessible.role: Accessible.List
        header: PlainLabel {
            width: ListView.view.width
            leftPadding: 16
            rightPadding: 16
            topPadding: 8
            bottomPadding: 8
            text: S.shortcutsHint
            wrapMode: Text.Wrap
            color: Theme.contentOnSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        delegate: ItemDelegate {
            id: row
            required property var modelData
            readonly property string what: S[modelData.text]
            width: ListView.view.width
            height: 52
            leftPadding: 16
            rightPadding: 16
            focusPolicy: Qt.NoFocus
            Accessible.role: Accessible.ListItem
            Accessible.name: what + ": " + modelData.keys
            contentItem: RowLayout {
                spacing: 16
                PlainLabel {
                    Layout.fillWidth: true
                    text: row.what
                    elide: Text.ElideRight
                    font.pixelSize: Theme.textSize
                }
                PlainLabel {
                    objectName: "shortcutKeys"
                    text: row.modelData.keys
                    font.pixelSize: Theme.textSize * 0.9
                    font.family: "monospace"
                    color: Theme.contentOnSurfaceVariant
                }
            }
            Hairline {}
        }
    }
}
