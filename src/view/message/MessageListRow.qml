// One message of a list: its title, its number and place, the mark of the
// playing message, its download (a thin bar while it downloads, a mark once
// it is kept) and a menu to add it to the favourites or to a playlist and to
// download it, cancel its download or remove it.
// A tap elsewhere on the row asks the list to play it (`tapped`).
//
// Made by a ListView over a MessageListModel: the model's roles fill the
// required properties, and `playing` is true when the player's current item
// is this message played from this list.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

ItemDelegate {
    id: row
    required property int index
    required property var messageId
    required property var number
    required property var title
    required property var address
    required property var url
    required property bool playing
    // Shows the menu button; lists with their own buttons leave it out.
    property bool showMenu: true
    signal tapped(int index)
    // "Play next" and "Add to queue" from the row's menu.
    signal playNextRequested(int index)
    signal addToQueueRequested(int index)

    function present(value) { return value !== undefined && value !== null }
    // "error" stands in for what is missing; a message without an address
    // to play from gets "error" after its title.
    // Cut to what a line can show: a title of any length is laid out cheaply.
    readonly property string titleLine: ShownText.line((present(title) ? title : "error") + (present(url) ? "" : "error"))
    readonly property string subtitleLine: ShownText.line((present(number) ? number : "error") + " " + (present(address) ? address : "error"))

    // The download of this row's recording (each audio source has its own):
    // Downloads.None, Queued, Downloading, Done, Paused or Failed, and 0 to 1
    // while downloading.
    readonly property string recording: present(url) ? Downloads.recordingOf(String(url)) : ""
    property int downloadState: recording !== "" ? Downloads.stateOf(recording) : Downloads.None
    property real downloadProgress: recording !== "" ? Downloads.progressOf(recording) : 0
    readonly property bool downloading: downloadState === Downloads.Queued || downloadState === Downloads.Downloading
    readonly property string downloadingText: S.downloading + " " + Math.floor(downloadProgress * 100) + "%"
    Connections {
        target: Downloads
        function onChanged(changed) {
            if (changed === "" || changed === row.recording) {
                row.downloadState = row.recording !== "" ? Downloads.stateOf(row.recording) : Downloads.None
                row.downloadProgress = row.recording !== "" ? Downloads.progressOf(row.recording) : 0
            }
        }
    }

    width: ListView.view ? ListView.view.width : implicitWidth
    height: 64
    padding: 0
    leftPadding: 16
    rightPadding: 4
    Accessible.name: titleLine + ", " + subtitleLine
    Accessible.role: Accessible.ListItem
    Accessible.onPressAction: clicked()
    onClicked: tapped(index)
    // The list is one Tab stop; its current row has the focus (KeyList).
    focusPolicy: Qt.NoFocus
    // The Menu key or Shift+F10 on the row.
    // From the keyboard its first entry has the focus.
    function openMenu(byKey) {
        if (!showMenu)
            return
        const menu = rowMenu.createObject(menuButton, { openedByKey: byKey })
        menu.open()
        if (byKey)
            menu.currentIndex = 0
    }

    contentItem: RowLayout {
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            PlainLabel {
                objectName: "rowTitle"
                Layout.fillWidth: true
                text: row.titleLine
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.textSize
            }
            PlainLabel {
                objectName: "rowSubtitle"
                Layout.fillWidth: true
                text: row.subtitleLine
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15 * 0.9
                font.weight: Font.Medium
                color: Theme.contentOnSurfaceVariant
            }
        }
        // Made only for a kept message: rows are many, downloads few.
        Loader {
            active: row.downloadState === Downloads.Done
            visible: active
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: SymbolIcon {
                objectName: "downloadedMark"
                name: "download"
                size: 18
                color: Theme.primary
                Accessible.role: Accessible.Graphic
                Accessible.name: S.downloaded
            }
        }
        PlayingIndicator {
            objectName: "playingIndicator"
            visible: row.playing
            playing: PageManager.isPlaying
            Layout.alignment: Qt.AlignVCenter
        }
        ToolButton {
            id: menuButton
            objectName: "rowMenuButton"
            visible: row.showMenu
            Layout.preferredWidth: 40
            focusPolicy: Qt.NoFocus
            Accessible.name: S.menu
            Accessible.role: Accessible.ButtonMenu
            Accessible.onPressAction: clicked()
            onClicked: row.openMenu(false)
            // Three dots, drawn with rectangles: cheap for every row.
            contentItem: Item {
                Column {
                    anchors.centerIn: parent
                    spacing: 3
                    Repeater {
                        model: 3
                        Rectangle { width: 4; height: 4; radius: 2; color: Material.foreground }
                    }
                }
            }
        }
    }

    Hairline {}

    // The download's progress, a thin bar along the bottom of the row.
    Loader {
        active: row.downloading
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        height: 3
        sourceComponent: ProgressBar {
            objectName: "downloadProgress"
            from: 0
            to: 1
            // A waiting one stands still and empty: a moving bar on each
            // waiting row of a long list would keep the window drawing.
            value: row.downloadState === Downloads.Queued ? 0 : row.downloadProgress
            readonly property string said: row.downloadState === Downloads.Queued ? S.downloadWaiting : row.downloadingText
            Accessible.role: Accessible.ProgressBar
            Accessible.name: said
            Accessible.description: said
        }
    }

    // Made when opened, dropped when closed: rows are many, menus rare.
    Component {
        id: rowMenu
        AppMenu {
            id: menu
            y: menuButton.height
            x: menuButton.width - width
            // The playlist screen opens once the menu has closed, so that
            // its keys reach it and not the fading menu.
            property string pendingLocation: ""
            // Opened from the keyboard, it gives the focus back to the row.
            property bool openedByKey: false
            onClosed: {
                if (openedByKey && row.visible)
                    row.forceActiveFocus(Qt.OtherFocusReason)
                const location = pendingLocation
                if (location !== "")
                    Router.push(location)
                destroy()
            }
            MenuItem {
                objectName: "playNextEntry"
                height: 48
                text: S.playNext
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onTriggered: row.playNextRequested(row.index)
                contentItem: RowLayout {
                    spacing: 12
                    SymbolIcon { name: "next"; size: 20; color: Material.foreground }
                    PlainLabel { text: S.playNext; Layout.fillWidth: true }
                }
            }
            MenuItem {
                objectName: "addToQueueEntry"
                height: 48
                text: S.addToQueue
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onTriggered: row.addToQueueRequested(row.index)
                contentItem: RowLayout {
                    spacing: 12
                    SymbolIcon { name: "playlist"; size: 20; color: Material.foreground }
                    PlainLabel { text: S.addToQueue; Layout.fillWidth: true }
                }
            }
            MenuItem {
                height: 48
                text: S.AMFavorites
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onTriggered: Services.library.addFavourite(row.number)
                contentItem: RowLayout {
                    spacing: 12
                    SymbolIcon { name: "heart"; size: 20; color: Material.foreground }
                    PlainLabel { text: S.AMFavorites; Layout.fillWidth: true }
                }
            }
            MenuItem {
                height: 48
                text: S.APlist
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onTriggered: menu.pendingLocation = "/PlayListAdd/" + Router.escape(row.number)
                contentItem: RowLayout {
                    spacing: 12
                    SymbolIcon { name: "playlistAdd"; size: 20; color: Material.foreground }
                    PlainLabel { text: S.APlist; Layout.fillWidth: true }
                }
            }
            MenuItem {
                id: downloadEntry
                objectName: "downloadEntry"
                height: 48
                enabled: row.present(row.number) && row.present(row.url)
                // Any download but a kept one is cancelled here: one on its
                // way, paused or failed (the Downloads page resumes those).
                text: row.downloadState === Downloads.Done ? S.removeDownload
                    : row.downloadState !== Downloads.None ? S.cancelDownload : S.download
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onTriggered: {
                    if (row.downloadState === Downloads.None)
                        Downloads.download({ number: row.number, url: row.url, title: row.present(row.title) ? row.title : "",
                                             address: row.present(row.address) ? row.address : "",
                                             messageId: row.present(row.messageId) ? String(row.messageId) : "" })
                    else
                        Downloads.remove(row.recording)
                }
                contentItem: RowLayout {
                    spacing: 12
                    SymbolIcon { name: row.downloadState === Downloads.None ? "download" : "dustbin"; size: 20; color: Material.foreground }
                    PlainLabel { text: downloadEntry.text; Layout.fillWidth: true }
                }
            }
        }
    }
}
