import QtQuick
import QtQuick.Controls
import QtTest
import Halvane
import Halvane.Core

Item {
    id: root
    width: 400
    height: 600

    Component {
        id: pageComponent
        SearchPage { anchors.fill: parent }
    }
    // The search page over a home page at the bottom of a route stack, as
    // the home page lays it.
    Component {
        id: stackComponent
        RouteStack {
            anchors.fill: parent
            navigator: Navigator {}
            homeComponent: Component {
                Page {
                    objectName: "home"
                    property alias searchPage: loader.item
                    Loader {
                        id: loader
                        anchors.fill: parent
                        sourceComponent: SearchPage {}
                    }
                }
            }
        }
    }
    SignalSpy {
        id: closeSpy
        signalName: "closeRequested"
    }

    TestCase {
        name: "SearchPage"
        when: windowShown

        function openPage() {
            const page = createTemporaryObject(pageComponent, root)
            verify(page)
            closeSpy.clear()
            closeSpy.target = page
            const field = findChild(page, "queryField")
            verify(field)
            tryVerify(() => field.activeFocus, 3000, "the query has the keyboard")
            return page
        }

        function test_typingGoesToTheQueryAndEscapeCloses() {
            const page = openPage()
            const field = findChild(page, "queryField")
            compare(field.text, "")
            compare(page.search.query, "")
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Space)
            compare(field.text, "a ")
            compare(page.search.query, "a ")
            compare(closeSpy.count, 0)
            keyClick(Qt.Key_Escape)
            compare(closeSpy.count, 1)
        }

        function test_clearEmptiesTheQueryAndKeepsThePageOpen() {
            const page = openPage()
            const field = findChild(page, "queryField")
            keyClick(Qt.Key_X)
            compare(page.search.query, "x")
            mouseClick(findChild(page, "clearButton"))
            compare(field.text, "")
            compare(page.search.query, "")
            compare(page.search.model.count, 0)
            compare(closeSpy.count, 0)
            verify(field.activeFocus)
        }

        function test_enterSubmitsAndBackCloses() {
            const page = openPage()
            keyClick(Qt.Key_Y)
            verify(!page.search.submitted)
            keyClick(Qt.Key_Return)
            verify(page.search.submitted)
            compare(closeSpy.count, 0)
            mouseClick(findChild(page, "backButton"))
            compare(closeSpy.count, 1)
        }

        // Escape over the full player closes the player, not the search;
        // back on the search page the query is as it was and has the keyboard.
        function test_comingBackFromThePlayerKeepsTheQuery() {
            const stack = createTemporaryObject(stackComponent, root)
            verify(stack)
            tryCompare(stack, "busy", false)
            const page = stack.currentItem.searchPage
            verify(page)
            closeSpy.clear()
            closeSpy.target = page
            const field = findChild(page, "queryField")
            tryVerify(() => field.activeFocus, 3000, "the query has the keyboard")
            keyClick(Qt.Key_Q)
            stack.navigator.push("/player")
            tryCompare(stack, "busy", false)
            compare(stack.depth, 2)
            keyClick(Qt.Key_Escape)
            tryCompare(stack, "depth", 1)
            tryCompare(stack, "busy", false)
            compare(closeSpy.count, 0)
            compare(field.text, "q")
            compare(page.search.query, "q")
            tryVerify(() => field.activeFocus, 3000, "the query has the keyboard again")
        }
    }
}
