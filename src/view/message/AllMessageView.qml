// The All tab: the sort and filter menu over the list of every message.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

Item {
    id: root

    AllMessage {
        id: screen
        catalogue: Services.catalogue
        settings: Services.settings
        playerInvoke: PlayerInvoke
        player: PageManager
    }

    // A list left empty by the first catalogue load fills once it arrives;
    // the catalogue of another audio source replaces the list shown.
    Connections {
        target: Services.catalogueLoad
        function onFinished(stored) {
            if (stored && screen.model.count === 0 && root.unfiltered)
                root.reload()
        }
        function onCatalogueSwitched() { root.reload() }
    }
    function reload() {
        if (screen.choice === "")
            screen.fetchMessages("")
        else
            screen.switchMessages(screen.choice)
    }
    readonly property bool unfiltered: screen.choice === "" || screen.choice === "a" || screen.choice === "b"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SortMenu {
            Layout.alignment: Qt.AlignRight
            Layout.rightMargin: 20
            texts: [S.Descending, S.Ascend, S.DisListen, S.DisNListen]
            codes: ["a", "b", "c", "e"]
            hint: S.Descending
            choice: screen.choice
            onChosen: code => screen.switchMessages(code)
        }

        KeyList {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: screen.model
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.name: S.all
            Accessible.role: Accessible.List
            // Room at the end for the mini player that lies over the list.
            footer: Item { width: 1; height: 72 }

            delegate: MessageListRow {
                onPlayNextRequested: index => screen.playNext(index)
                onAddToQueueRequested: index => screen.addToQueue(index)
                onTapped: index => {
                    Router.push("/player")
                    screen.play(index)
                }
            }

            CatalogueEmptyState {
                anchors.fill: parent
                listEmpty: list.count === 0 && root.unfiltered
            }
        }
    }
}
