// "/PlayListAdd/:num": the playlists for one message; a tap on a playlist
// adds the message to it (once) and its count shows it. A playlist created
// here starts empty.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "playListAddPage"
    title: S.myPlaylists

    PlayListAdd {
        id: screen
        library: Services.library
        number: page.params.num !== undefined ? page.params.num : ""
    }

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
                onTapped: name => screen.addSong(name)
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
