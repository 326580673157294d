// The AudioBook page: the transcript of the playing message filling the
// page, and the mini player at the bottom (a tap does not open the player).
import QtQuick
import Halvane
import Halvane.Core

Item {
    id: root

    PlayingLrc {
        id: lrc
        sql: Services.sql
        contentServer: Services.contentServer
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
        playingColor: Theme.primary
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
