// "/PlayList": the user's playlists with their counts. Create one, delete
// one with its messages (at once, without asking), or open one; its counts
// are read again when the playlist's own screen closes.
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

    // Back from a playlist's own screen: its removals show in the counts.
    property bool detailOpen: false
    StackView.onActivated: {
        if (detailOpen) {
            detailOpen = false
            screen.onGoBack1()
        }
    }

    ColumnLayout {
        id: body
        anchors.fill: parent
        spacing: 0

        CreateListLine {
            Layout.fillWidth: true
            onClicked: createDialog.open()
        }
        ListView {
            id: list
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
                onTapped: name => {
                    page.detailOpen = true
                    page.navigator.push(Router.location("/PlaylistDetail/:name", { name: name }))
                }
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
