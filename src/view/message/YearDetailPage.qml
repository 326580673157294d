// The messages of one year ("/year/:yearId"), or of none ("/noYear": the
// messages without a year): all of them, or only the listened or unlistened
// ones; a tap plays the shown list from that message with the year as its
// album.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "yearDetailPage"
    readonly property string year: params.yearId !== undefined ? params.yearId : ""
    readonly property bool withoutYear: params.yearId === undefined
    title: withoutYear ? S.unknownYear : year

    YearDetail {
        id: screen
        year: page.year
        withoutYear: page.withoutYear
        catalogue: Services.catalogue
        settings: Services.settings
        playerInvoke: PlayerInvoke
        player: PageManager
    }

    header: ScreenHeader {
        title: page.title
        onBackRequested: if (page.navigator) page.navigator.pop()
        DownloadAllButton { model: screen.model }
        SortMenu {
            id: sortMenu
            objectName: "sortMenu"
            anchors.verticalCenter: parent.verticalCenter
            texts: [S.all, S.listened, S.unListen]
            codes: ["b", "c", "e"]
            hint: S.all
            textAlignment: Text.AlignRight
            choice: screen.choice
            onChosen: code => screen.switchMessages(code)
        }
    }

    KeyList {
        id: list
        objectName: "yearMessages"
        anchors.fill: parent
        clip: true
        model: screen.model
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Accessible.name: page.title
        Accessible.role: Accessible.List
        // Room at the end for the mini player that lies over the list.
        footer: Item { width: 1; height: mini.height }

        delegate: MessageListRow {
            onPlayNextRequested: index => screen.playNext(index)
            onAddToQueueRequested: index => screen.addToQueue(index)
            onTapped: index => {
                Router.push("/player")
                screen.play(index)
            }
        }
    }

    // Over the bottom centre of the list; a tap opens the full player.
    MiniPlayer {
        id: mini
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        opensPlayer: true
        backdrop: list
    }
}
