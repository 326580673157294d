import QtQuick
import QtQuick.Controls
import QtTest
import Halvane
import Halvane.Core

// Every dialog dims the page behind it with the theme's scrim, in the dark
// theme as in the light one.
Item {
    id: window
    width: 420
    height: 800

    QtObject {
        id: fakeScreen
        property string nameText: ""
        function addList() {}
    }

    Component { id: speedComponent; PlaybackSpeedDialog {} }
    Component { id: sleepComponent; SleepTimerDialog {} }
    Component { id: createComponent; CreateListDialog { owner: fakeScreen } }
    Component { id: transferComponent; ListenedTransferPage { anchors.fill: parent } }
    Component { id: collectComponent; MyCollectPage { anchors.fill: parent } }
    Component { id: menuComponent; AppMenu { MenuItem { text: "Play next" } } }

    // The window's own Back key, as the screens' stack has it.
    Shortcut {
        id: backKey
        property int count: 0
        sequences: ["Esc"]
        onActivated: ++count
    }

    TestCase {
        name: "ModalDialogs"
        when: windowShown

        function cleanup() {
            AppConfigCubit.toggleThemeMode("system")
        }

        function scrimOver(overlay) {
            for (let i = 0; i < overlay.children.length; ++i) {
                const child = overlay.children[i]
                if (child.objectName === "modalScrim" && child.visible)
                    return child
            }
            return null
        }

        // The dialog of each kind, opened.
        function dialogOf(kind) {
            if (kind === "speed")
                return createTemporaryObject(speedComponent, window)
            if (kind === "sleep")
                return createTemporaryObject(sleepComponent, window)
            if (kind === "create list")
                return createTemporaryObject(createComponent, window)
            if (kind === "menu")
                return createTemporaryObject(menuComponent, window)
            if (kind === "reset")
                return findChild(createTemporaryObject(transferComponent, window), "resetDialog")
            return findChild(createTemporaryObject(collectComponent, window), "confirmClean")
        }

        function test_scrimOfTheTheme_data() {
            const rows = []
            for (const mode of ["dark", "light"])
                for (const kind of ["speed", "sleep", "create list", "reset", "clear favourites"])
                    rows.push({ tag: kind + ", " + mode, kind: kind, mode: mode })
            return rows
        }
        function test_scrimOfTheTheme(data) {
            AppConfigCubit.toggleThemeMode(data.mode)
            tryCompare(Theme, "blend", data.mode === "dark" ? 1 : 0)
            const dialog = dialogOf(data.kind)
            verify(dialog, data.kind)
            dialog.open()
            tryVerify(() => dialog.opened, 3000)
            const scrim = scrimOver(Overlay.overlay)
            verify(scrim, "the theme's scrim lies over the page")
            verify(Qt.colorEqual(scrim.color, Theme.scrimShade), "colour " + scrim.color)
            // Darker than the page behind it, never lighter.
            verify(scrim.color.hslLightness < 0.1, "lightness " + scrim.color.hslLightness)
            dialog.close()
            tryVerify(() => !dialog.visible, 3000)
        }

        // Escape closes the dialog or menu; a second Escape pressed while it
        // fades out is the window's again (Back), and a dialog's scrim fades
        // with it.
        function test_escapeWhileClosingReachesTheWindow_data() {
            return ["speed", "sleep", "create list", "reset", "clear favourites", "menu"].map(kind => ({ tag: kind, kind: kind }))
        }
        function test_escapeWhileClosingReachesTheWindow(data) {
            backKey.count = 0
            const dialog = dialogOf(data.kind)
            dialog.open()
            tryVerify(() => dialog.opened, 3000)
            keyClick(Qt.Key_Escape)
            verify(!dialog.opened)
            verify(dialog.visible, "still fading out")
            compare(backKey.count, 0, "the first Escape only closes the dialog")
            if (data.kind !== "menu")
                verify(scrimOver(Overlay.overlay), "the page stays dimmed while the dialog fades")
            keyClick(Qt.Key_Escape)
            compare(backKey.count, 1)
            tryVerify(() => !dialog.visible, 3000)
            keyClick(Qt.Key_Escape)
            compare(backKey.count, 2)
        }
    }
}
