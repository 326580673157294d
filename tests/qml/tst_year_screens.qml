import QtQuick
import QtQuick.Controls
import QtTest
import Halvane.Core
import Halvane
import Halvane.Testing

// The year detail over the Messages page, in the program's own navigation.
Item {
    id: root
    width: 420
    height: 700

    Component {
        id: stackComponent
        RouteStack {
            anchors.fill: parent
            navigator: Router
            homeComponent: Component {
                MessagePage { objectName: "messagePage" }
            }
            screens: ({ "/year/:yearId": yearScreen, "/noYear": yearScreen })
        }
    }
    Component {
        id: yearScreen
        YearDetailPage {}
    }
    Component {
        id: indicatorComponent
        PlayingIndicator {}
    }

    TestCase {
        name: "YearScreens"
        when: windowShown

        function makeStack() {
            const stack = createTemporaryObject(stackComponent, root)
            verify(stack)
            tryCompare(stack, "busy", false)
            return stack
        }

        function findByName(item, name) {
            if (item.Accessible && item.Accessible.name === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findByName(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function cleanup() {
            while (Router.depth > 1)
                Router.pop()
        }

        // The shared list parts take the theme's colours and sizes.
        function test_playingMarkTakesTheThemeColour() {
            const indicator = createTemporaryObject(indicatorComponent, root)
            verify(Qt.colorEqual(indicator.color, Theme.primary), "colour " + indicator.color)
        }

        function replaceCatalogue(rows) {
            const before = CatalogueFixture.replaced
            CatalogueFixture.replace(rows)
            tryVerify(() => CatalogueFixture.replaced > before, 5000, "the catalogue is stored")
        }

        // Messages without a year (none, or only blanks) are listed under one
        // row, last, named in the language shown, that opens their list.
        function test_messagesWithoutAYearUnderTheUnknownYear_data() {
            return [ { tag: "Chinese", language: "zh" }, { tag: "English", language: "en" } ]
        }
        function test_messagesWithoutAYearUnderTheUnknownYear(data) {
            AppConfigCubit.changeLanguage(data.language)
            replaceCatalogue([
                { id: 1, number: "58-0101", title: "a", year: "1958", url: "http://127.0.0.1:9/1.mp3" },
                { id: 2, number: "x-1", title: "b", year: "", url: "http://127.0.0.1:9/2.mp3" },
                { id: 3, number: "x-2", title: "c", year: " ", url: "http://127.0.0.1:9/3.mp3" },
            ])
            const stack = makeStack()
            const messages = stack.currentItem
            mouseClick(findByName(messages, S.years))
            tryCompare(messages, "currentTab", 2)
            const list = findChild(messages, "yearList")
            tryCompare(list, "count", 2)
            const unknown = findByName(list, S.unknownYear)
            verify(unknown, "the row " + S.unknownYear)
            verify(findByName(list, "1958"))
            verify(unknown.y > findByName(list, "1958").y, "the unknown year comes last")

            mouseClick(unknown)
            tryCompare(stack, "busy", false)
            const page = stack.currentItem
            compare(page.objectName, "yearDetailPage")
            compare(findChild(page, "screenTitle").text, S.unknownYear)
            tryCompare(findChild(page, "yearMessages"), "count", 2)

            replaceCatalogue([])
            AppConfigCubit.changeLanguage("zh")
        }

        // The back arrow closes the year and shows the Messages page as it
        // was left: on the Years tab.
        function test_backArrowReturnsToTheYearsTab() {
            const stack = makeStack()
            const messages = stack.currentItem
            compare(messages.currentTab, 0)
            mouseClick(findByName(messages, S.years))
            tryCompare(messages, "currentTab", 2)

            Router.push("/year/" + Router.escape("1958"))
            tryCompare(stack, "busy", false)
            const page = stack.currentItem
            compare(page.objectName, "yearDetailPage")
            compare(page.year, "1958")
            const menu = findChild(page, "sortMenu")
            compare(menu.displayText, S.all)
            compare(menu.texts, [S.all, S.listened, S.unListen])
            compare(menu.textAlignment, Text.AlignRight)
            compare(menu.font.pixelSize, Math.round(Theme.textSize * 0.8)) // whole pixels

            const back = findChild(page, "backButton")
            compare(back.Accessible.name, S.back)
            mouseClick(back)
            tryCompare(stack, "busy", false)
            compare(stack.depth, 1)
            verify(stack.currentItem === messages)
            compare(messages.currentTab, 2)
            verify(findChild(messages, "yearList") !== null)
        }
    }
}
