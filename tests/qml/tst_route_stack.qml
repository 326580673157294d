import QtQuick
import QtQuick.Controls
import QtTest
import Halvane.Core
import Halvane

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
