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
    onClicked: menuComponent.createObject(button).open()
    contentItem: Item {
        SymbolIcon { anchors.centerIn: parent; name: "more"; size: 22; color: Material.foreground }
    }

    // Made when opened, dropped when closed.
    Component {
        id: menuComponent
        Menu {
            y: button.height
            x: button.width - width
            onClosed: destroy()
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
