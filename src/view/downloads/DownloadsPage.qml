// The Downloads page ("/downloads"): the messages kept for offline listening,
// each with the day it was downloaded and its size, and the total at the top.
// A tap plays the list from that message; the dustbin removes one download.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "downloadsPage"
    title: S.downloads
    background: Rectangle { color: Theme.surface }

    DownloadsScreen {
        id: screen
        downloads: Downloads
        settings: Services.settings
        playerInvoke: PlayerInvoke
        player: PageManager
    }

    header: ScreenHeader {
        title: page.title
        onBackRequested: if (page.navigator) page.navigator.pop()
    }

    PlainLabel {
        id: total
        objectName: "downloadsTotal"
        visible: screen.model.count > 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        leftPadding: 16
        rightPadding: 16
        topPadding: 8
        bottomPadding: 8
        text: S.totalSize + " " + screen.totalText
        font.pixelSize: 14
        font.weight: Font.Medium
        color: Theme.contentOnSurfaceVariant
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ListView {
        id: list
        objectName: "downloadsList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: total.visible ? total.bottom : parent.top
        anchors.bottom: parent.bottom
        clip: true
        model: screen.model
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        ScrollBar.vertical: ScrollBar {}
        Accessible.name: S.downloads
        Accessible.role: Accessible.List
        // Room at the end for the mini player that lies over the list.
        footer: Item { width: 1; height: 72 }

        delegate: ItemDelegate {
            id: row
            required property int index
            required property string number
            required property string title
            required property string date
            required property string sizeText
            readonly property string subtitle: number + "  " + date + "  " + sizeText
            width: ListView.view.width
            height: 64
            padding: 0
            leftPadding: 16
            rightPadding: 92
            Accessible.name: title + ", " + subtitle
            Accessible.role: Accessible.ListItem
            Accessible.onPressAction: clicked()
            onClicked: {
                Router.push("/player")
                screen.play(index)
            }
            contentItem: ColumnLayout {
                spacing: 2
                PlainLabel {
                    Layout.fillWidth: true
                    text: ShownText.line(row.title)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.textSize
                }
                PlainLabel {
                    objectName: "downloadDetails"
                    Layout.fillWidth: true
                    text: ShownText.line(row.subtitle)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 15 * 0.9
                    font.weight: Font.Medium
                    color: Theme.contentOnSurfaceVariant
                }
            }

            QueueMenuButton {
                anchors.right: removeButton.left
                anchors.verticalCenter: parent.verticalCenter
                what: row.title
                onPlayNextRequested: screen.playNext(row.index)
                onAddToQueueRequested: screen.addToQueue(row.index)
            }

            ToolButton {
                id: removeButton
                objectName: "removeDownload"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                Accessible.name: S.removeDownload + " " + row.title
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                contentItem: Item {
                    SymbolIcon { anchors.centerIn: parent; name: "dustbin"; size: 22; color: Material.foreground }
                }
                onClicked: screen.remove(row.index)
            }

            Hairline {}
        }
    }

    PlainLabel {
        objectName: "downloadsEmpty"
        visible: screen.model.count === 0
        anchors.centerIn: parent
        width: parent.width - 64
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: S.noDownloads
        font.pixelSize: Theme.textSize
        color: Theme.contentOnSurfaceVariant
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // Over the bottom centre of the list; a tap opens the full player.
    MiniPlayer {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        backdrop: list
    }
}
