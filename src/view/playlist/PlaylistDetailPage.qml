// "/PlaylistDetail/:name": one playlist's messages. A tap plays the list from
// that message under the playlist's name (the user stays here); the dustbin
// removes one message, "Clear List" in the menu removes them all. The list
// is read again whenever a screen over this one (the full player) closes.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "playlistDetailPage"
    title: page.params.name !== undefined ? page.params.name : ""

    PlaylistDetail {
        id: screen
        name: page.title
        library: Services.library
        catalogue: Services.catalogue
        settings: Services.settings
        playerInvoke: PlayerInvoke
        player: PageManager
    }
    onShownAgain: screen.reload()

    header: ScreenHeader {
        title: page.title
        onBackRequested: if (page.navigator) page.navigator.pop()

        DownloadAllButton { model: screen.model }
        ToolButton {
            id: menuButton
            Accessible.name: S.menu
            Accessible.role: Accessible.ButtonMenu
            Accessible.onPressAction: clicked()
            onClicked: listMenu.open()
            contentItem: Item {
                SymbolIcon { anchors.centerIn: parent; name: "more"; size: 24; color: Material.foreground; rotation: 90 }
            }
            AppMenu {
                id: listMenu
                y: menuButton.height
                x: menuButton.width - width
                MenuItem {
                    height: 48
                    text: S.CList
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    onTriggered: screen.switchMessages("clean")
                }
            }
        }
    }

    KeyList {
        id: list
        anchors.fill: parent
        clip: true
        model: screen.model
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Accessible.name: page.title
        Accessible.role: Accessible.List
        footer: Item { width: 1; height: 80 }

        delegate: MessageListRow {
            id: row
            onPlayNextRequested: index => screen.playNext(index)
            onAddToQueueRequested: index => screen.addToQueue(index)
            // Room at the end for the dustbin, laid over the row.
            rightPadding: 48
            onTapped: index => screen.play(index)
            DeleteButton {
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                what: row.titleLine
                onClicked: screen.delOneSongInList(row.number)
            }
        }
    }

    MiniPlayer {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        backdrop: list
    }
}
