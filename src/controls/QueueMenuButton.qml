// A row's menu of the queue alone: "Play next" and "Add to queue", for the
// lists whose rows have no other menu (search results, downloads).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvane.Core
import Halvane

ToolButton {
    id: button
    objectName: "queueMenuButton"
    // What the row is, for a screen reader: "Menu <title>".
    property string what
    signal playNextRequested()
    signal addToQueueRequested()

    width: 40
    Accessible.name: S.menu + " " + what
    Accessible.role: Accessible.ButtonMenu
    Accessible.onPressAction: clicked()
    onClicked: openMenu(false)
    // Inside a list's row: the list is the Tab stop, and the row's Menu key
    // opens this menu (openMenu(true): its first entry has the focus, and the
    // row has it back when the menu closes).
    focusPolicy: Qt.NoFocus
    function openMenu(byKey) {
        const menu = menuComponent.createObject(button, { focusBefore: byKey ? Window.activeFocusItem : null })
        menu.open()
        if (byKey)
            menu.currentIndex = 0
    }
    contentItem: Item {
        SymbolIcon { anchors.centerIn: parent; name: "more"; size: 22; color: Material.foreground }
    }

    // Made when opened, dropped when closed.
    Component {
        id: menuComponent
        AppMenu {
            y: button.height
            x: button.width - width
            property Item focusBefore: null
            onClosed: {
                if (focusBefore !== null && focusBefore.visible)
                    focusBefore.forceActiveFocus(Qt.OtherFocusReason)
                destroy()
            }
            MenuItem {
                objectName: "playNextEntry"
                text: S.playNext
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onTriggered: button.playNextRequested()
            }
            MenuItem {
                objectName: "addToQueueEntry"
                text: S.addToQueue
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onTriggered: button.addToQueueRequested()
            }
        }
    }
}
