// The full player screen ("/player"): the Playing and AudioBook tabs. Only
// the selected tab's page exists; selecting a tab makes its page anew. Its
// menu also opens the playback speed and the sleep timer, which the Playing
// page shows while they are in force, and downloads the playing message (or
// cancels or removes its download).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane
import Halvane.Core

RoutePage {
    id: screen
    // A location asking for the transcript ("/player?tab=audiobook", a line
    // found by the search) opens on the AudioBook tab; the docked player is
    // handed such a location when it is asked for.
    function showLocation(location) {
        if (location.indexOf("tab=audiobook") >= 0)
            tabs.currentIndex = 1
    }
    Component.onCompleted: showLocation(location)

    // Beside the lists in the wide window (WindowLayout), not a screen of
    // its own: nothing to close, and no flight from the mini player.
    property bool docked: false
    readonly property var song: PageManager.currentSong
    readonly property bool hasSong: song.id !== undefined
    readonly property alias selectedTab: tabs.currentIndex
    readonly property var speed: ListeningAids.speed
    readonly property var sleepTimer: ListeningAids.sleepTimer
    // The playing message's download: Downloads.None, Queued, Downloading or Done.
    // Its recording: each audio source has its own.
    readonly property string songNumber: hasSong && song.number !== undefined ? String(song.number) : ""
    readonly property string songRecording: hasSong && song.recording !== undefined && song.recording !== null
                                            ? String(song.recording) : ""
    property int downloadState: songRecording !== "" ? Downloads.stateOf(songRecording) : Downloads.None
    onSongRecordingChanged: downloadState = songRecording !== "" ? Downloads.stateOf(songRecording) : Downloads.None
    Connections {
        target: Downloads
        function onChanged(changed) {
            if (changed === "" || changed === screen.songRecording)
                screen.downloadState = screen.songRecording !== "" ? Downloads.stateOf(screen.songRecording) : Downloads.None
        }
    }

    // "m:ss", or "h:mm:ss" from one hour on.
    function clockText(ms) {
        const all = Math.max(0, Math.floor(ms / 1000))
        const h = Math.floor(all / 3600)
        const m = Math.floor(all % 3600 / 60)
        const ss = String(all % 60).padStart(2, "0")
        return h > 0 ? h + ":" + String(m).padStart(2, "0") + ":" + ss : m + ":" + ss
    }
    // What the sleep timer's indicator says: the time left (standing still,
    // and saying so, while playback is paused), or the end of the message
    // while its length is not known.
    readonly property string sleepText: sleepTimer.remainingMs < 0 ? S.endOfMessage
        : sleepTimer.held ? S.sleepHeld.arg(clockText(sleepTimer.remainingMs))
        : clockText(sleepTimer.remainingMs)

    header: ToolBar {
        Material.background: Theme.surface
        Material.foreground: Theme.contentOnSurface
        RowLayout {
            anchors.fill: parent
            spacing: 0
            ToolButton {
                objectName: "closeButton"
                visible: !screen.docked
                Accessible.name: S.close
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                contentItem: Item {
                    SymbolIcon { anchors.centerIn: parent; name: "close"; size: 26; color: Material.foreground }
                }
                onClicked: Router.pop()
            }
            TabBar {
                id: tabs
                Layout.fillWidth: true
                Material.background: "transparent"
                Accessible.name: S.playerTabs
                TabButton {
                    text: S.Playing
                    width: implicitWidth + 12
                    Accessible.name: text
                    Accessible.onPressAction: tabs.currentIndex = 0
                }
                TabButton {
                    text: S.AudioBook
                    width: implicitWidth + 12
                    Accessible.name: text
                    Accessible.onPressAction: tabs.currentIndex = 1
                }
            }
            ToolButton {
                objectName: "upNextButton"
                Accessible.name: S.upNext
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                contentItem: Item {
                    SymbolIcon { anchors.centerIn: parent; name: "playlist"; size: 24; color: Material.foreground }
                }
                onClicked: Router.push("/upNext")
            }
            ToolButton {
                id: menuButton
                Accessible.name: S.menu
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                contentItem: Item {
                    SymbolIcon { anchors.centerIn: parent; name: "more"; size: 24; color: Material.foreground }
                }
                onClicked: menu.open()
                AppMenu {
                    id: menu
                    y: menuButton.height
                    // The chosen screen or dialog opens once the menu has
                    // closed: a key pressed on it (Escape) then reaches it,
                    // not the menu that is still fading out.
                    property string pendingLocation: ""
                    property var pendingDialog: null
                    onClosed: {
                        const location = pendingLocation
                        const dialog = pendingDialog
                        pendingLocation = ""
                        pendingDialog = null
                        if (location !== "")
                            Router.push(location)
                        if (dialog)
                            dialog.open()
                    }
                    MenuItem {
                        text: S.APlist
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onTriggered: if (screen.hasSong) menu.pendingLocation = "/PlayListAdd/" + Router.escape(screen.song.number)
                    }
                    MenuItem {
                        objectName: "playNextMenuItem"
                        enabled: screen.hasSong
                        text: S.playNext
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onTriggered: PageManager.playNext([screen.song])
                    }
                    MenuItem {
                        objectName: "addToQueueMenuItem"
                        enabled: screen.hasSong
                        text: S.addToQueue
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onTriggered: PageManager.addToQueue([screen.song])
                    }
                    MenuItem {
                        objectName: "speedMenuItem"
                        text: S.playbackSpeed
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onTriggered: menu.pendingDialog = speedDialog
                    }
                    MenuItem {
                        objectName: "downloadMenuItem"
                        enabled: screen.songNumber !== "" && screen.songRecording !== ""
                        text: screen.downloadState === Downloads.Done ? S.removeDownload
                            : screen.downloadState === Downloads.None ? S.download : S.cancelDownload
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onTriggered: {
                            if (screen.downloadState === Downloads.None)
                                Downloads.download({ number: screen.songNumber, url: screen.songRecording,
                                                     title: screen.song.title, address: screen.song.address,
                                                     messageId: String(screen.song.id) })
                            else
                                Downloads.remove(screen.songRecording)
                        }
                    }
                    MenuItem {
                        objectName: "sleepMenuItem"
                        text: S.sleepTimer
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onTriggered: menu.pendingDialog = sleepDialog
                    }
                }
            }
        }
    }

    Loader {
        id: page
        anchors.fill: parent
        sourceComponent: tabs.currentIndex === 0 ? playingPage : lrcPage
    }

    PlaybackSpeedDialog {
        id: speedDialog
    }
    SleepTimerDialog {
        id: sleepDialog
        stateText: screen.sleepText
    }

    Component {
        id: lrcPage
        MainPlayerLrc {}
    }

    Component {
        id: playingPage
        Flickable {
            id: flick

            // Whether the playing message is marked listened or a favourite.
            PlayingPage {
                id: marks
                library: Services.library
                number: PageManager.currentSong.number !== undefined ? PageManager.currentSong.number : ""
            }
            // The cover and the indicators' space give way when the window is
            // low, so that every control shows without scrolling down to the
            // smallest window; the content keeps a readable width, centred.
            readonly property real fixedHeight: 40 + titleLine.implicitHeight + 6 + artistLine.implicitHeight + 4
                + addressLine.implicitHeight + progressBar.implicitHeight + 20 + controls.implicitHeight + 60 + 20
            readonly property real coverLargest: Math.min(screen.width * (screen.docked ? 0.6 : 0.4), 320)
            readonly property real coverSize: Math.max(64, Math.min(coverLargest, height - fixedHeight - 48))
            contentHeight: column.y + column.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column
                width: Math.min(flick.width - 40, 560)
                x: Math.round((flick.width - width) / 2)
                // Docked in a tall side, the player stands in its middle.
                y: screen.docked ? Math.max(0, Math.round((flick.height - height) / 2)) : 0
                // The indicators' space takes what is left, up to 120.
                height: Math.max(implicitHeight, Math.min(flick.height, implicitHeight + 72))
                spacing: 0

                Item { Layout.preferredHeight: 20 }
                CoverImage {
                    id: cover
                    objectName: "playerCover"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: flick.coverSize
                    Layout.preferredHeight: flick.coverSize
                    radius: 30
                    // Docked, the bundled cover stands in while nothing plays.
                    visible: screen.hasSong || screen.docked
                    Accessible.name: S.cover
                    source: screen.hasSong && screen.song.artUri ? screen.song.artUri : ""

                    // The cover flies up from the mini player's cover (40 wide, at the
                    // bottom left above the bar) while the screen fades in.
                    transform: [
                        Scale { id: coverScale },
                        Translate { id: coverShift }
                    ]
                    ParallelAnimation {
                        id: coverFlight
                        property real fromX: 0
                        property real fromY: 0
                        NumberAnimation { target: coverScale; properties: "xScale,yScale"; from: 40 / Math.max(1, cover.width); to: 1; duration: 300; easing.type: Easing.OutCubic }
                        NumberAnimation { target: coverShift; property: "x"; from: coverFlight.fromX; to: 0; duration: 300; easing.type: Easing.OutCubic }
                        NumberAnimation { target: coverShift; property: "y"; from: coverFlight.fromY; to: 0; duration: 300; easing.type: Easing.OutCubic }
                    }
                    Component.onCompleted: Qt.callLater(() => {
                        if (screen.docked || !screen.hasSong || !cover.Window.window)
                            return
                        const here = cover.mapToItem(null, 0, 0)
                        coverFlight.fromX = 16 - here.x
                        coverFlight.fromY = cover.Window.height - 56 - 77 + 18 - here.y
                        coverFlight.start()
                    })
                }
                Item { Layout.preferredHeight: 20 }
                // Docked with nothing to play, a line says so where the title goes.
                PlainLabel {
                    objectName: "nothingPlaying"
                    visible: screen.docked && !screen.hasSong
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: S.nothingPlaying
                    font.pixelSize: Theme.textSize
                    color: Theme.contentOnSurfaceVariant
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                ScrollingTitle {
                    id: titleLine
                    objectName: "playerTitle"
                    visible: screen.hasSong || !screen.docked
                    Layout.fillWidth: true
                    text: screen.hasSong ? screen.song.title : ""
                    font.pixelSize: 15 * 1.5
                }
                PlainLabel {
                    id: artistLine
                    objectName: "playerArtist"
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: screen.hasSong && screen.song.artist ? ShownText.line(screen.song.artist) : ""
                    opacity: 0.8
                    Accessible.name: text
                }
                PlainLabel {
                    id: addressLine
                    objectName: "playerAddress"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    // Lists send the text "null" for a message without a place; show nothing then.
                    text: screen.hasSong && screen.song.address && screen.song.address !== "null" ? ShownText.line(screen.song.address) : ""
                    opacity: 0.65
                    Accessible.name: text
                }
                // The speed while it is not normal and the sleep timer while
                // it runs, each opening its dialog.
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: 48
                    Layout.preferredHeight: 48
                    Layout.maximumHeight: 120
                    RowLayout {
                        anchors.centerIn: parent
                        spacing: 12
                        // The stream broke off and is being opened again at its place.
                        PlainLabel {
                            objectName: "reconnectingIndicator"
                            visible: PageManager.reconnecting
                            text: S.reconnecting
                            color: Theme.primary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Button {
                            objectName: "speedIndicator"
                            visible: Math.abs(screen.speed.speed - 1.0) > 0.001
                            flat: true
                            text: screen.speed.speed.toFixed(1) + "×"
                            font.capitalization: Font.MixedCase
                            Material.foreground: Theme.primary
                            Accessible.name: S.playbackSpeed + " " + text
                            Accessible.role: Accessible.Button
                            Accessible.onPressAction: clicked()
                            onClicked: speedDialog.open()
                        }
                        Button {
                            objectName: "sleepIndicator"
                            visible: screen.sleepTimer.active
                            flat: true
                            text: "☾ " + screen.sleepText
                            font.capitalization: Font.MixedCase
                            Material.foreground: Theme.primary
                            Accessible.name: S.sleepTimer + " " + screen.sleepText
                            Accessible.role: Accessible.Button
                            Accessible.onPressAction: clicked()
                            onClicked: sleepDialog.open()
                        }
                    }
                }
                AudioProgressBar {
                    id: progressBar
                    objectName: "progressBar"
                    Layout.fillWidth: true
                }
                Item { Layout.preferredHeight: 20 }
                ControlButtons {
                    id: controls
                    objectName: "controlButtons"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 420
                    Layout.alignment: Qt.AlignHCenter
                    names: ["Previous", "Play/Pause", "Next"]
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.maximumWidth: 420
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredHeight: 60
                    Layout.fillHeight: false
                    spacing: 0
                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        ToolButton {
                            objectName: "repeatButton"
                            anchors.centerIn: parent
                            readonly property int state: PageManager.repeatButton
                            Accessible.name: state == PlayerState.RepeatSong ? S.repeatOne
                                           : state == PlayerState.RepeatPlaylist ? S.repeatAll : S.repeatOff
                            Accessible.role: Accessible.Button
                            Accessible.onPressAction: clicked()
                            contentItem: Item {
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    size: 28
                                    name: PageManager.repeatButton == PlayerState.RepeatSong ? "repeatOne" : "repeat"
                                    color: PageManager.repeatButton == PlayerState.Off ? "grey" : Material.foreground
                                }
                            }
                            onClicked: PageManager.repeat()
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        ToolButton {
                            objectName: "listenedButton"
                            anchors.centerIn: parent
                            enabled: marks.number !== ""
                            text: "♫+"
                            font.pixelSize: 22
                            Material.foreground: marks.listened ? Theme.primary : Theme.contentOnSurfaceVariant
                            Accessible.name: marks.listened ? S.listened : S.unListen
                            Accessible.role: Accessible.CheckBox
                            Accessible.checked: marks.listened
                            Accessible.onPressAction: clicked()
                            onClicked: marks.fetchListened()
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        ToolButton {
                            objectName: "favouriteButton"
                            anchors.centerIn: parent
                            enabled: marks.number !== ""
                            text: marks.favourite ? "♥" : "♡"
                            font.pixelSize: 26
                            Material.foreground: marks.favourite ? "#E53935" : Theme.contentOnSurfaceVariant
                            // Says its state as well as a checked mark does.
                            Accessible.name: marks.favourite ? S.favouriteOn : S.favouriteOff
                            Accessible.role: Accessible.CheckBox
                            Accessible.checked: marks.favourite
                            Accessible.onPressAction: clicked()
                            onClicked: marks.fetchFavorite()
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        ToolButton {
                            objectName: "shuffleButton"
                            anchors.centerIn: parent
                            Accessible.name: PageManager.shuffleEnabled ? S.shuffleOn : S.shuffleOff
                            Accessible.role: Accessible.Button
                            Accessible.onPressAction: clicked()
                            contentItem: Item {
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    size: 28
                                    name: "shuffle"
                                    color: PageManager.shuffleEnabled ? Material.foreground : "grey"
                                }
                            }
                            onClicked: PageManager.shuffle()
                        }
                    }
                }
                Item { Layout.preferredHeight: 20 }
            }
        }
    }
}
