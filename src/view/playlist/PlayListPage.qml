// "/PlayList": the user's playlists with their counts. Create one, delete
// one with its messages (at once, without asking), or open one; the lists
// and counts are read again whenever a screen over this one closes (the
// playlist's own screen, the full player that adds to a list).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "playListPage"
    title: S.myPlaylists

    PlayList {
        id: screen
        library: Services.library
    }

    onShownAgain: screen.reload()

    ColumnLayout {
        id: body
        anchors.fill: parent
        spacing: 0

        CreateListLine {
            Layout.fillWidth: true
            onClicked: createDialog.open()
        }
        KeyList {
            id: list
            objectName: "playlistsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: screen.model
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.name: S.myPlaylists
            Accessible.role: Accessible.List
            footer: Item { width: 1; height: 80 }
            delegate: PlaylistRow {
                deletable: true
                onTapped: name => page.navigator.push(Router.location("/PlaylistDetail/:name", { name: name }))
                onDeleteRequested: name => screen.delPlaylist(name)
            }
        }
    }

    MiniPlayer {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        backdrop: body
    }

    CreateListDialog {
        id: createDialog
        owner: screen
    }
}
