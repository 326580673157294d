// The Years tab: every year of the catalogue, latest first; the year whose
// list the playing message came from carries the playing mark. A tap opens
// that year's messages.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvane.Core
import Halvane

Item {
    id: root

    Years {
        id: years
        catalogue: Services.catalogue
        player: PageManager
    }

    // A list left empty by the first catalogue load fills once it arrives;
    // the catalogue of another audio source replaces the years shown.
    Connections {
        target: Services.catalogueLoad
        function onFinished(stored) {
            if (stored && years.model.count === 0)
                years.fetchYear()
        }
        function onCatalogueSwitched() { years.fetchYear() }
    }

    KeyList {
        id: list
        objectName: "yearList"
        anchors.fill: parent
        clip: true
        model: years.model
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Accessible.name: S.years
        Accessible.role: Accessible.List
        // Room at the end for the mini player that lies over the list.
        footer: Item { width: 1; height: 72 }

        delegate: ItemDelegate {
            id: row
            required property string year
            required property bool playing
            // The row of the messages without a year.
            required property bool unknown
            readonly property string shown: unknown ? S.unknownYear : ShownText.line(year)
            width: ListView.view.width
            height: 56
            leftPadding: 16
            rightPadding: 16
            Accessible.name: shown
            Accessible.role: Accessible.ListItem
            Accessible.onPressAction: clicked()
            focusPolicy: Qt.NoFocus
            onClicked: Router.push(unknown ? "/noYear" : "/year/" + Router.escape(year))

            contentItem: Item {
                PlainLabel {
                    anchors.left: parent.left
                    anchors.right: indicator.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.shown
                    elide: Text.ElideRight
                    font.pixelSize: Theme.textSize
                }
                PlayingIndicator {
                    id: indicator
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.playing
                    width: visible ? implicitWidth : 0
                    playing: PageManager.isPlaying
                }
            }

            Hairline {}
        }

        CatalogueEmptyState {
            anchors.fill: parent
            listEmpty: list.count === 0
        }
    }
}
