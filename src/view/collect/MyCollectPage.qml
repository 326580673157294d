// The favourites ("/MyCollect"): the favourite messages by ascending id. A
// tap plays the list from that message; the heart removes one favourite at
// once; the menu's "Delete all favorites" asks first, then removes them all.
// The list is read again whenever a screen over this one (the full player,
// where a favourite can be added or removed) closes.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "myCollectPage"
    title: S.MyFavorites
    background: Rectangle { color: Theme.surface }

    MyCollect {
        id: screen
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
            objectName: "collectMenuButton"
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: S.menu
            Accessible.role: Accessible.ButtonMenu
            Accessible.onPressAction: clicked()
            contentItem: Item {
                SymbolIcon { anchors.centerIn: parent; name: "more"; size: 24; color: Material.foreground }
            }
            onClicked: menu.open()
            AppMenu {
                id: menu
                y: menuButton.height
                x: menuButton.width - width
                // The question opens once the menu has closed, so that its
                // keys reach it and not the fading menu.
                property bool askPending: false
                onClosed: {
                    if (askPending) {
                        askPending = false
                        confirmClean.open()
                    }
                }
                MenuItem {
                    objectName: "cleanEntry"
                    height: 48
                    text: S.DFavorites
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    onTriggered: menu.askPending = true
                }
            }
        }
    }

    KeyList {
        id: list
        objectName: "favouritesList"
        anchors.fill: parent
        clip: true
        model: screen.model
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Accessible.name: S.MyFavorites
        Accessible.role: Accessible.List
        // Room at the end for the mini player that lies over the list.
        footer: Item { width: 1; height: 72 }

        delegate: MessageListRow {
            id: row
            onPlayNextRequested: index => screen.playNext(index)
            onAddToQueueRequested: index => screen.addToQueue(index)
            rightPadding: 52
            // Delete on the row removes the favourite, as the heart does.
            function removeByKey() { screen.fetchFavorite(row.number) }
            onTapped: index => {
                Router.push("/player")
                screen.play(index)
            }

            // Removes this favourite at once.
            ToolButton {
                objectName: "removeFavourite"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                focusPolicy: Qt.NoFocus
                Accessible.name: S.favouriteOn
                Accessible.role: Accessible.CheckBox
                Accessible.checkable: true
                Accessible.checked: true
                Accessible.onPressAction: clicked()
                Accessible.onToggleAction: clicked()
                contentItem: Item {
                    SymbolIcon { anchors.centerIn: parent; name: "heart"; size: 24; color: "#E53935" }
                }
                onClicked: screen.fetchFavorite(row.number)
            }
        }
    }

    // Over the bottom centre of the list; a tap opens the full player.
    MiniPlayer {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        backdrop: list
    }

    // Removing every favourite cannot be undone: it asks first.
    ModalDialog {
        id: confirmClean
        objectName: "confirmClean"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 320, 360)
        modal: true
        title: S.Notice
        font.capitalization: Font.MixedCase
        Material.background: Theme.surfaceContainerHigh

        PlainLabel {
            width: parent.width
            text: S.DFavorites
            wrapMode: Text.Wrap
            font.pixelSize: Theme.textSize
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        footer: DialogButtonBox {
            Button {
                objectName: "cancelClean"
                text: S.Cancel
                flat: true
                Accessible.name: text
                Accessible.onPressAction: clicked()
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmCleanButton"
                text: S.Confirm
                flat: true
                Material.foreground: Theme.error
                Accessible.name: text
                Accessible.onPressAction: clicked()
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: screen.switchMessages("clean")
    }
}
