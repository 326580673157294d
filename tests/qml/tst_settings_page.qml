import QtQuick
import QtQuick.Controls
import QtTest
import Halvane
import Halvane.Core

Item {
    id: window
    width: 420
    height: 800

    Component {
        id: settingsComponent
        SettingsPage { anchors.fill: parent }
    }
    Component {
        id: listenedComponent
        ListenedPage { anchors.fill: parent }
    }
    SignalSpy {
        id: pushed
        target: Router
        signalName: "pushed"
    }

    TestCase {
        name: "SettingsPage"
        when: windowShown

        function entries(item, found) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.location !== undefined && child.iconName !== undefined)
                    found.push(child)
                entries(child, found)
            }
            return found
        }

        // The nine entries, in order, each opening its own location.
        function test_entriesOpenTheirLocations() {
            const page = createTemporaryObject(settingsComponent, window)
            verify(page)
            const shown = entries(page, [])
            const expected = [
                [S.MyFavorites, "/MyCollect"], [S.myPlaylists, "/PlayList"], [S.listenedRecord, "/listened"],
                [S.downloads, "/downloads"], [S.source, "/sourceSelection"], [S.audiobook, "/audiobook"], [S.aboutApp, "/aboutApp"],
                [S.appSetting, "/appSetting"], [S.keyboardShortcuts, "/shortcuts"]
            ]
            compare(shown.length, expected.length)
            let lastY = -1
            for (let i = 0; i < expected.length; ++i) {
                const entry = shown[i]
                compare(entry.text, expected[i][0])
                compare(entry.Accessible.name, expected[i][0])
                const y = entry.mapToItem(page, 0, 0).y
                verify(y > lastY, "entry " + i + " lies below the one before")
                lastY = y
                pushed.clear()
                mouseClick(entry)
                compare(pushed.count, 1)
                compare(pushed.signalArguments[0][0].location, expected[i][1])
                Router.pop()
            }
        }

        // The title bar takes a theme chosen while the page lies hidden under
        // another screen, as soon as it shows again.
        function test_titleBarFollowsTheTheme_data() {
            return [ { tag: "to dark", from: "light", to: "dark" }, { tag: "to light", from: "dark", to: "light" } ]
        }
        function test_titleBarFollowsTheTheme(data) {
            AppConfigCubit.toggleThemeMode(data.from)
            tryCompare(Theme, "blend", data.from === "dark" ? 1 : 0)
            const page = createTemporaryObject(settingsComponent, window)
            const bar = page.header
            waitForRendering(bar)
            page.visible = false
            AppConfigCubit.toggleThemeMode(data.to)
            tryCompare(Theme, "blend", data.to === "dark" ? 1 : 0)
            page.visible = true
            waitForRendering(bar)
            const near = (a, b) => Math.abs(a.r - b.r) < 0.05 && Math.abs(a.g - b.g) < 0.05 && Math.abs(a.b - b.b) < 0.05
            tryVerify(() => near(grabImage(bar).pixel(8, bar.height / 2), Theme.surface), 3000,
                      "the bar in the new theme's surface colour")
            AppConfigCubit.toggleThemeMode("system")
        }

        // With an empty catalogue: 0 of 0 listened, a full bar, no year.
        function test_statisticsOfAnEmptyCatalogue() {
            const page = createTemporaryObject(listenedComponent, window)
            verify(page)
            const card = findChild(page, "overallCard")
            tryCompare(card, "text", S.listened + " 0/0")
            compare(card.share, 1)
            const bars = []
            ;(function collect(item) {
                for (let i = 0; i < item.children.length; ++i) {
                    if (item.children[i] instanceof ProgressBar)
                        bars.push(item.children[i])
                    collect(item.children[i])
                }
            })(page)
            compare(bars.length, 1)
            compare(bars[0].value, 1)
        }
    }
}
