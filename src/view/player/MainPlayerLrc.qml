// The AudioBook page: the transcript of the playing message filling the
// page, and the mini player at the bottom (a tap does not open the player).
// The transcript loads when the page is made (PlayingLrc loads once complete),
// when the song changes, and when the page is laid out anew: once its size has
// settled, so that dragging the window's edge loads once, not at every step.
//
// Find (Ctrl+F or the find button): the matches of the open transcript, one
// shown at a time in the middle ("3 of 12"), next and previous; Enter plays
// from the shown match.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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

    // The rows that match the find text, and which of them is shown.
    property var found: []
    property int foundAt: -1
    function openFind() {
        findBar.visible = true
        findField.forceActiveFocus()
        findField.selectAll()
    }
    function closeFind() {
        findBar.visible = false
        found = []
        foundAt = -1
        lyric.endSelection()
    }
    function findAgain() {
        found = findField.text === "" ? [] : lrc.model.findRows(findField.text)
        showFound(found.length > 0 ? 0 : -1)
    }
    function showFound(at) {
        foundAt = at
        if (at >= 0)
            lyric.showFound(found[at])
    }
    function step(by) {
        if (found.length > 0)
            showFound((foundAt + by + found.length) % found.length)
    }
    Connections {
        target: lrc.model
        function onCountChanged() { if (findBar.visible) root.findAgain() }
    }
    // While the transcript shows, the window's Ctrl+F finds in it (one key,
    // one shortcut: the window's own opens the search page otherwise).
    Binding {
        target: root.ApplicationWindow.window
        when: root.visible && root.ApplicationWindow.window !== null
        property: "transcriptFind"
        value: root
        restoreMode: Binding.RestoreValue
    }

    Rectangle {
        id: findBar
        objectName: "findBar"
        visible: false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: visible ? 48 : 0
        color: Theme.surface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 4
            spacing: 0
            TextField {
                id: findField
                objectName: "findField"
                Layout.fillWidth: true
                placeholderText: S.findInTranscript
                inputMethodHints: Qt.ImhNoPredictiveText
                Accessible.name: S.findInTranscript
                Accessible.role: Accessible.EditableText
                onTextChanged: root.findAgain()
                onAccepted: {
                    if (root.foundAt >= 0)
                        lyric.playSelected()
                }
                // Escape closes the find field, not the screen: the window's
                // Back shortcut leaves it to the field.
                Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape
                Keys.onEscapePressed: root.closeFind()
                Keys.onUpPressed: root.step(-1)
                Keys.onDownPressed: root.step(1)
            }
            PlainLabel {
                objectName: "findCount"
                Layout.leftMargin: 8
                visible: findField.text !== ""
                text: root.found.length === 0 ? S.findNone : S.findCount.arg(root.foundAt + 1).arg(root.found.length)
                color: Theme.contentOnSurfaceVariant
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            ToolButton {
                objectName: "findPrevious"
                enabled: root.found.length > 0
                Accessible.name: S.findPrevious
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                onClicked: root.step(-1)
                contentItem: Item {
                    SymbolIcon { anchors.centerIn: parent; name: "back"; size: 20; rotation: 90; color: Theme.contentOnSurface }
                }
            }
            ToolButton {
                objectName: "findNext"
                enabled: root.found.length > 0
                Accessible.name: S.findNext
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                onClicked: root.step(1)
                contentItem: Item {
                    SymbolIcon { anchors.centerIn: parent; name: "back"; size: 20; rotation: -90; color: Theme.contentOnSurface }
                }
            }
            ToolButton {
                objectName: "findClose"
                Accessible.name: S.close
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                onClicked: root.closeFind()
                contentItem: Item {
                    SymbolIcon { anchors.centerIn: parent; name: "close"; size: 20; color: Theme.contentOnSurface }
                }
            }
        }
    }

    LyricView {
        id: lyric
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: findBar.bottom
        anchors.bottom: mini.top
        model: lrc.model
        position: PageManager.progress.current
        highlight: lrc.highlight
        alignment: lrc.alignment
        // Nothing could be fetched and nothing was kept: said as such.
        emptyText: lrc.fetchFailed ? S.transcriptFailed : "Nothing"
        onSeekRequested: ms => PageManager.seek(ms)
    }

    ToolButton {
        objectName: "findButton"
        anchors.right: parent.right
        anchors.top: findBar.bottom
        anchors.rightMargin: 4
        visible: !findBar.visible && lyric.hasLines
        Accessible.name: S.findInTranscript
        Accessible.role: Accessible.Button
        Accessible.onPressAction: clicked()
        onClicked: root.openFind()
        contentItem: Item {
            SymbolIcon { anchors.centerIn: parent; name: "search"; size: 22; color: Theme.contentOnSurface }
        }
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
