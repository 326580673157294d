// The AudioBook page: the transcript of the playing message filling the
// page, and the mini player at the bottom (a tap does not open the player).
// The transcript loads when the page is made (PlayingLrc loads once complete),
// when the song changes, and when the page is laid out anew: once its size has
// settled, so that dragging the window's edge loads once, not at every step.
import QtQuick
import Halvane
import Halvane.Core

Item {
    id: root

    property bool laidOut: false
    function noteSize() {
        if (width <= 0 || height <= 0)
            return
        if (!laidOut)
            laidOut = true
        else
            relayout.restart()
    }
    onWidthChanged: noteSize()
    onHeightChanged: noteSize()
    Timer {
        id: relayout
        interval: 400
        onTriggered: lrc.reload()
    }

    PlayingLrc {
        id: lrc
        settings: Services.settings
        contentServer: Services.contentServer
        // A downloaded message's transcript, kept with it, shows offline too.
        offlineDirectory: Downloads.folder
        number: PageManager.currentSong.number !== undefined ? PageManager.currentSong.number : ""
    }

    LyricView {
        id: lyric
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: mini.top
        model: lrc.model
        position: PageManager.progress.current
        highlight: lrc.highlight
        alignment: lrc.alignment
        // Nothing could be fetched and nothing was kept: said as such.
        emptyText: lrc.fetchFailed ? S.transcriptFailed : "Nothing"
        onSeekRequested: ms => PageManager.seek(ms)
    }

    MiniPlayer {
        id: mini
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        opensPlayer: false
        backdrop: lyric
    }
}
