// The Downloads page ("/downloads"): every download, oldest first, with what
// it is doing: a bar, the bytes so far and the speed while it runs; waiting;
// paused; failed, with the reason and "Retry"; kept, with the day and size.
// Each row's buttons pause, resume, retry, cancel or remove it; a tap on a
// kept one plays the kept ones from there. At the top: the space the
// downloads use and what is free on the disk.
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

    function reasonText(reason) {
        switch (reason) {
        case Downloads.DiskFull: return S.failedDiskFull
        case Downloads.NotWritable: return S.failedNotWritable
        case Downloads.NotFound: return S.failedNotFound
        case Downloads.Stalled: return S.failedStalled
        case Downloads.NetworkError: return S.failedNetwork
        default: return S.failedServer
        }
    }

    // The space used and free, and the storage rules.
    Column {
        id: top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top

        PlainLabel {
            id: total
            objectName: "downloadsTotal"
            visible: screen.model.count > 0
            width: parent.width
            leftPadding: 16
            rightPadding: 16
            topPadding: 8
            bottomPadding: 4
            text: S.spaceUsed + " " + screen.usedText
                  + (screen.freeText !== "" ? "  ·  " + S.spaceFree + " " + screen.freeText : "")
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Theme.contentOnSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        RowLayout {
            width: parent.width
            spacing: 8
            PlainLabel {
                id: limitLabel
                Layout.leftMargin: 16
                Layout.fillWidth: true
                text: S.spaceLimit
                font.pixelSize: Theme.textSize
            }
            // In steps of 500 MB; 0 is no limit.
            SpinBox {
                id: limitBox
                objectName: "downloadLimit"
                Layout.rightMargin: 8
                from: 0
                to: 200
                value: Math.round(Services.userSettings.downloadLimitMb / 500)
                editable: false
                // In the interface's language: a change of it makes the shown
                // text again.
                locale: Qt.locale(S.localeName)
                textFromValue: (value, locale) => value === 0 ? S.noLimit : (value * 0.5).toFixed(1) + " GB"
                Accessible.name: S.spaceLimit + " " + textFromValue(value, locale)
                onValueModified: Services.userSettings.downloadLimitMb = value * 500
            }
        }

        SettingsSwitch {
            objectName: "removeListened"
            width: parent.width
            text: S.removeListened
            isOn: Services.userSettings.removeListenedDownloads
            onActivated: Services.userSettings.removeListenedDownloads = !isOn
        }

        PlainLabel {
            objectName: "waitingForSpace"
            visible: Downloads.waitingForSpace
            width: parent.width
            leftPadding: 16
            rightPadding: 16
            bottomPadding: 4
            text: S.waitingForSpace
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.error
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Hairline { anchors.bottom: undefined; width: parent.width }
    }

    KeyList {
        id: list
        objectName: "downloadsList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: top.bottom
        anchors.bottom: parent.bottom
        clip: true
        model: screen.model
        boundsBehavior: Flickable.StopAtBounds
        // Reached with Tab, the current row takes the keys: Up and Down
        // choose it, Space pauses or resumes it, Delete cancels or removes it.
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
            required property int downloadState
            required property real progress
            required property string speedText
            required property int reason
            readonly property bool kept: downloadState === Downloads.Done
            readonly property bool running: downloadState === Downloads.Downloading
            readonly property bool stoppable: running || downloadState === Downloads.Queued
            readonly property bool resumable: downloadState === Downloads.Paused || downloadState === Downloads.Failed
            readonly property string stateText: running ? S.downloading
                : downloadState === Downloads.Queued ? S.downloadWaiting
                : downloadState === Downloads.Paused ? S.downloadPaused
                : page.reasonText(reason)
            // One that has not finished says how much of it has arrived, also
            // while it waits, is paused or has failed.
            readonly property string subtitle: kept ? number + "  " + date + "  " + sizeText
                : [running ? "" : stateText, sizeText, running ? speedText : ""].filter(part => part !== "").join("  ")
            width: ListView.view.width
            height: 64
            padding: 0
            leftPadding: 16
            rightPadding: 8 + (resumable || stoppable || kept ? 2 * 44 : 44)
            Accessible.name: title + ", " + subtitle
            Accessible.role: Accessible.ListItem
            Accessible.onPressAction: clicked()
            // The row the keys act on, shown while the list has them.
            highlighted: ListView.isCurrentItem && ListView.view.activeFocus
            Keys.onDeletePressed: screen.remove(index)
            // The Menu key or Shift+F10 (KeyList): the queue's menu of a kept message.
            function openMenu(byKey) {
                if (kept)
                    queueButton.openMenu(byKey)
            }
            Keys.onSpacePressed: {
                if (stoppable) screen.pause(index)
                else if (resumable) screen.resume(index)
            }
            onClicked: {
                if (!kept)
                    return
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
                    color: row.downloadState === Downloads.Failed ? Theme.error : Theme.contentOnSurfaceVariant
                }
            }

            RowLayout {
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
                // A kept message goes into the queue that plays. Made for a
                // kept row alone: a long queue opens without one per row.
                Loader {
                    id: queueButton
                    active: row.kept
                    visible: active
                    Layout.preferredWidth: 44
                    function openMenu(byKey) { if (item) item.openMenu(byKey) }
                    sourceComponent: QueueMenuButton {
                        what: row.title
                        onPlayNextRequested: screen.playNext(row.index)
                        onAddToQueueRequested: screen.addToQueue(row.index)
                    }
                }
                ToolButton {
                    focusPolicy: Qt.NoFocus
                    objectName: row.resumable ? (row.downloadState === Downloads.Failed ? "retryDownload" : "resumeDownload")
                                              : "pauseDownload"
                    visible: row.stoppable || row.resumable
                    Layout.preferredWidth: 44
                    readonly property string label: row.stoppable ? S.pauseDownload
                        : row.downloadState === Downloads.Failed ? S.retryDownload : S.resumeDownload
                    Accessible.name: label + " " + row.title
                    Accessible.role: Accessible.Button
                    Accessible.onPressAction: clicked()
                    ToolTip.text: label
                    ToolTip.visible: hovered
                    contentItem: Item {
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: row.stoppable ? "pause" : row.downloadState === Downloads.Failed ? "refresh" : "play"
                            size: 22
                            color: Material.foreground
                        }
                    }
                    onClicked: row.stoppable ? screen.pause(row.index) : screen.resume(row.index)
                }
                ToolButton {
                    focusPolicy: Qt.NoFocus
                    objectName: "removeDownload"
                    Layout.preferredWidth: 44
                    readonly property string label: row.kept ? S.removeDownload : S.cancelDownload
                    Accessible.name: label + " " + row.title
                    Accessible.role: Accessible.Button
                    Accessible.onPressAction: clicked()
                    ToolTip.text: label
                    ToolTip.visible: hovered
                    contentItem: Item {
                        SymbolIcon {
                            objectName: "removeDownloadIcon"
                            anchors.centerIn: parent
                            name: row.kept ? "dustbin" : "clear"
                            size: 22
                            color: Material.foreground
                        }
                    }
                    onClicked: screen.remove(row.index)
                }
            }

            // Made while there is progress to show.
            Loader {
                active: row.running || (!row.kept && row.progress > 0)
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
                    value: row.progress
                    Accessible.role: Accessible.ProgressBar
                    Accessible.name: row.stateText + " " + Math.floor(row.progress * 100) + "%"
                }
            }

            Hairline {}
        }
    }

    PlainLabel {
        objectName: "downloadsEmpty"
        visible: screen.model.count === 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: list.verticalCenter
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
