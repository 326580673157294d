// Every key the window answers to wherever the focus is, in one place: the
// shortcuts below and `table`, the list the "Keyboard shortcuts" screen
// shows. Each key has one shortcut, so it acts once. While the focus is in a
// text field, the keys that type or move the cursor there are the field's.
// Escape and Alt+Left close the top screen through the navigation stack's
// own shortcut (RouteStack), which knows when a screen is still fading in.
import QtQuick
import QtQuick.Controls
import Halvane.Core
import Halvane

Item {
    id: keys

    // The keys are the focused control's own (Space presses a button the
    // keyboard moved to).
    property bool keyboardOnControl: false
    // The focus is in a text field.
    property bool typing: false
    // The focus is taken off a control that a click left it on, so that a
    // key acts on the player and not also on that control.
    signal takeKey()
    // Ctrl+F: the search page.
    signal searchRequested()

    readonly property bool hasSong: PageManager.currentSong.id !== undefined

    // What the shortcuts screen lists: the keys as shown, and the key of the
    // text that says what they do.
    readonly property var table: [
        { keys: "Space", text: "playPause" },
        { keys: "Ctrl+Left", text: "previous" },
        { keys: "Ctrl+Right", text: "next" },
        { keys: "Left", text: "seekBackward" },
        { keys: "Right", text: "seekForward" },
        { keys: "[", text: "slower" },
        { keys: "]", text: "faster" },
        { keys: "Ctrl+F", text: "search" },
        { keys: "Ctrl+U", text: "upNext" },
        { keys: "Esc, Alt+Left", text: "back" },
        { keys: "F1, Ctrl+?", text: "keyboardShortcuts" },
        { keys: "Ctrl+Q", text: "quitApp" }
    ]

    Shortcut {
        objectName: "playPauseShortcut"
        sequence: "Space"
        enabled: keys.hasSong && !keys.keyboardOnControl && !keys.typing
        onActivated: {
            keys.takeKey()
            PageManager.isPlaying ? PageManager.pause() : PageManager.play()
        }
    }
    Shortcut {
        objectName: "previousShortcut"
        sequence: "Ctrl+Left"
        enabled: keys.hasSong && !keys.typing
        onActivated: {
            keys.takeKey()
            if (!PageManager.isFirstSong)
                PageManager.previous()
        }
    }
    Shortcut {
        objectName: "nextShortcut"
        sequence: "Ctrl+Right"
        enabled: keys.hasSong && !keys.typing
        onActivated: {
            keys.takeKey()
            if (!PageManager.isLastSong)
                PageManager.next()
        }
    }
    // Left and Right seek 10 s.
    Shortcut {
        objectName: "seekBackwardShortcut"
        sequence: "Left"
        enabled: keys.hasSong && !keys.typing
        onActivated: {
            keys.takeKey()
            PageManager.seek(Math.max(0, PageManager.progress.current - 10000))
        }
    }
    Shortcut {
        objectName: "seekForwardShortcut"
        sequence: "Right"
        enabled: keys.hasSong && !keys.typing
        onActivated: {
            keys.takeKey()
            PageManager.seek(Math.min(PageManager.progress.total, PageManager.progress.current + 10000))
        }
    }
    Shortcut {
        objectName: "slowerShortcut"
        sequence: "["
        enabled: !keys.typing
        onActivated: ListeningAids.speed.slower()
    }
    Shortcut {
        objectName: "fasterShortcut"
        sequence: "]"
        enabled: !keys.typing
        onActivated: ListeningAids.speed.faster()
    }
    Shortcut {
        objectName: "searchShortcut"
        sequence: "Ctrl+F"
        onActivated: keys.searchRequested()
    }
    Shortcut {
        objectName: "upNextShortcut"
        sequence: "Ctrl+U"
        enabled: !keys.typing
        onActivated: if (Router.currentPath !== "/upNext") Router.push("/upNext")
    }
    Shortcut {
        objectName: "shortcutsShortcut"
        sequences: ["F1", "Ctrl+?"]
        onActivated: if (Router.currentPath !== "/shortcuts") Router.push("/shortcuts")
    }
    Shortcut {
        objectName: "quitShortcut"
        sequence: StandardKey.Quit
        onActivated: Qt.quit()
    }
}
