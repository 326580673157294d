import QtQuick
import QtQuick.Controls
import QtTest
import Halvane.Core
import Halvane
import Halvane.Testing

Item {
    id: root
    width: 400
    height: 600

    Component {
        id: stackComponent
        RouteStack {
            anchors.fill: parent
            navigator: Navigator {}
            homeComponent: Component {
                Page {
                    objectName: "home"
                    property alias text: field.text
                    TextField { id: field; objectName: "field" }
                    Button { objectName: "button"; y: 60; text: "Play" }
                    TabBar {
                        y: 120
                        TabButton { objectName: "tab"; text: "AudioBook" }
                    }
                }
            }
        }
    }

    // The program's own screens for the lists the full player changes; any
    // other route (the full player itself) shows the placeholder.
    Component { id: playListScreen; PlayListPage {} }
    Component { id: playListAddScreen; PlayListAddPage {} }
    Component { id: myCollectScreen; MyCollectPage {} }
    Component {
        id: listsStackComponent
        RouteStack {
            anchors.fill: parent
            navigator: Navigator {}
            homeComponent: Component { Page { objectName: "home" } }
            screens: ({ "/PlayList": playListScreen, "/PlayListAdd/:num": playListAddScreen,
                        "/MyCollect": myCollectScreen })
        }
    }

    TestCase {
        name: "RouteStack"
        when: windowShown

        function makeStack() {
            const stack = createTemporaryObject(stackComponent, root)
            verify(stack)
            tryCompare(stack, "busy", false)
            return stack
        }

        function test_transitionsAreLinearFadesOf300ms() {
            const stack = makeStack()
            for (const name of ["pushEnter", "popExit", "replaceEnter", "replaceExit"]) {
                const animation = stack.fades[name]
                compare(animation.property, "opacity", name)
                compare(animation.duration, 300, name)
                compare(animation.easing.type, Easing.Linear, name)
            }
            compare(stack.fades.pushEnter.from, 0)
            compare(stack.fades.pushEnter.to, 1)
            compare(stack.fades.popExit.from, 1)
            compare(stack.fades.popExit.to, 0)
        }

        function test_pushFadesInAndPopFadesOut() {
            const stack = makeStack()
            stack.navigator.push("/version")
            const page = stack.currentItem
            compare(page.objectName, "routePlaceholder")
            compare(page.routeName, "version")
            // Part way through the fade the page is neither hidden nor opaque.
            wait(120)
            verify(page.opacity > 0 && page.opacity < 1, "opacity " + page.opacity)
            tryCompare(page, "opacity", 1, 1000)
            tryCompare(stack, "busy", false)

            stack.navigator.pop()
            wait(120)
            verify(page.opacity > 0 && page.opacity < 1, "opacity " + page.opacity)
            tryCompare(stack, "busy", false)
            compare(stack.depth, 1)
            compare(stack.currentItem.objectName, "home")
        }

        function test_coveredPageKeepsItsState() {
            const stack = makeStack()
            const home = stack.currentItem
            home.text = "typed before leaving"
            stack.navigator.push(stack.navigator.location("/PlaylistDetail/:name", { name: "a/b?c#d%e" }))
            tryCompare(stack, "busy", false)
            compare(stack.currentItem.params.name, "a/b?c#d%e")
            stack.navigator.push("/year/1963")
            tryCompare(stack, "busy", false)
            compare(stack.currentItem.params.yearId, "1963")
            stack.navigator.pop()
            tryCompare(stack, "busy", false)
            stack.navigator.pop()
            tryCompare(stack, "busy", false)
            verify(stack.currentItem === home)
            compare(home.text, "typed before leaving")
        }

        // The Material style writes button and tab texts in capitals; ours show as given.
        function test_textsShowAsGiven() {
            const stack = makeStack()
            const home = stack.currentItem
            compare(findChild(home, "button").font.capitalization, Font.MixedCase)
            compare(findChild(home, "tab").font.capitalization, Font.MixedCase)
            stack.navigator.push("/version")
            tryCompare(stack, "busy", false)
            const back = stack.currentItem.header.contentChildren[0]
            compare(back.font.capitalization, Font.MixedCase)
        }

        // Escape during the push's fade closes the page once the fade ends.
        function test_backDuringTransitionIsKept() {
            const stack = makeStack()
            stack.navigator.push("/version")
            verify(stack.busy)
            keyClick(Qt.Key_Escape)
            tryCompare(stack, "depth", 1)
            tryCompare(stack, "busy", false)
            compare(stack.navigator.depth, 1)
        }

        function cleanup() {
            Services.library.clearFavourites()
            CatalogueFixture.fill(0)
        }

        function rowNamed(list, name) {
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row && row.name === name)
                    return row
            }
            return null
        }
        function go(stack, location) {
            stack.navigator.push(location)
            tryCompare(stack, "busy", false)
            return stack.currentItem
        }
        function back(stack) {
            stack.navigator.pop()
            tryCompare(stack, "busy", false)
            return stack.currentItem
        }

        // Back from the full player, where the message went into a list (on
        // the add-to-list screen) and a list was made: the playlists screen
        // shows the new list and the new count.
        function test_playlistsReadAgainWhenShownAgain() {
            const stamp = String(Date.now())
            const first = "first " + stamp
            const made = "made " + stamp
            Services.library.createPlaylist(first)
            const stack = createTemporaryObject(listsStackComponent, root)
            tryCompare(stack, "busy", false)
            const page = go(stack, "/PlayList")
            const list = findChild(page, "playlistsList")
            tryVerify(() => rowNamed(list, first) !== null)
            compare(rowNamed(list, first).entries, 0)

            go(stack, "/player")
            const add = go(stack, stack.navigator.location("/PlayListAdd/:num", { num: "c1" }))
            const addList = findChild(add, "playlistsList")
            tryVerify(() => rowNamed(addList, first) !== null)
            rowNamed(addList, first).clicked()
            tryVerify(() => rowNamed(addList, first).entries === 1)
            Services.library.createPlaylist(made)
            back(stack)
            verify(back(stack) === page)

            tryVerify(() => rowNamed(list, made) !== null && rowNamed(list, first).entries === 1)
        }

        // Back from the full player, where one favourite was removed and
        // another added: the favourites screen shows the new list.
        function test_favouritesReadAgainWhenShownAgain() {
            CatalogueFixture.fill(3)
            Services.library.clearFavourites()
            Services.library.addFavourite("c1")
            const stack = createTemporaryObject(listsStackComponent, root)
            tryCompare(stack, "busy", false)
            const page = go(stack, "/MyCollect")
            const list = findChild(page, "favouritesList")
            tryVerify(() => list.count === 1 && list.itemAtIndex(0).number === "c1")

            go(stack, "/player")
            Services.library.removeFavourite("c1")
            Services.library.addFavourite("c3")
            verify(back(stack) === page)
            tryVerify(() => list.count === 1 && list.itemAtIndex(0).number === "c3")
        }

        function test_unknownLocationShowsNotFoundWithBack() {
            const stack = makeStack()
            stack.navigator.push("/no/such/place")
            tryCompare(stack, "busy", false)
            compare(stack.currentItem.objectName, "notFoundPage")
            compare(stack.currentItem.location, "/no/such/place")
            keyClick(Qt.Key_Escape)
            tryCompare(stack, "busy", false)
            compare(stack.depth, 1)
            compare(stack.navigator.depth, 1)
        }
    }
}
