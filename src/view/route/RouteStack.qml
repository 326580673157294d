// The navigation stack: follows the navigator's pushes and pops. Every page
// over the home page fades in over 300 ms and out over 300 ms, linearly; the
// pages below keep their state while covered.
import QtQuick
import QtQuick.Controls

StackView {
    id: stack

    // The Navigator that screens push to and pop from.
    required property QtObject navigator
    // The page for "/", the bottom of the stack.
    property Component homeComponent
    readonly property int fadeDuration: 300
    // The fades, by transition, for whoever checks them.
    readonly property var fades: ({ pushEnter: pushEnterFade, popExit: popExitFade, replaceEnter: replaceEnterFade, replaceExit: replaceExitFade })

    // The screens behind the named routes; until a screen exists its route
    // shows a placeholder naming it.
    property var screens: ({})

    initialItem: homeComponent
    // Every screen shows its texts exactly as given: the Material style
    // would write button and tab texts in capitals.
    font.capitalization: Font.MixedCase

    function pageFor(entry) {
        if (!entry.found)
            return notFound
        const screen = screens[entry.path]
        return screen !== undefined ? screen : placeholder
    }

    // A back pressed during a transition is kept for its end, not lost.
    property bool backPending: false
    function back() {
        if (stack.busy) {
            backPending = true
            return
        }
        if (stack.depth > 1)
            stack.navigator.pop()
    }
    onBusyChanged: {
        if (!busy && focusToGiveBack !== null)
            giveFocusBack()
        if (!busy && backPending) {
            backPending = false
            back()
        }
    }

    // The keyboard's focus: a new page takes it (Tab goes on to its first
    // control); the page under it gets it back where it was when the page
    // over it closes.
    property var coveredFocus: []
    property Item focusToGiveBack: null
    function giveFocusBack() {
        const item = focusToGiveBack
        focusToGiveBack = null
        if (item !== null && item.visible)
            item.forceActiveFocus(Qt.OtherFocusReason)
        else if (stack.currentItem)
            stack.currentItem.forceActiveFocus(Qt.OtherFocusReason)
    }

    Connections {
        target: stack.navigator
        function onPushed(entry) {
            stack.coveredFocus.push(stack.Window.activeFocusItem)
            const page = stack.push(stack.pageFor(entry), {
                location: entry.location,
                routeName: entry.name,
                routePath: entry.path,
                params: entry.params,
                navigator: stack.navigator
            })
            if (page)
                page.forceActiveFocus(Qt.OtherFocusReason)
        }
        function onPopped() {
            stack.pop()
            const item = stack.coveredFocus.pop()
            stack.focusToGiveBack = item !== undefined ? item : null
            // At once, so that a key pressed during the fade goes on from
            // there; if the page is not shown yet, once the fade ends.
            if (!stack.busy || (item && item.visible))
                stack.giveFocusBack()
        }
    }

    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        enabled: stack.depth > 1
        onActivated: stack.back()
    }

    Component {
        id: placeholder
        RoutePlaceholder {}
    }
    Component {
        id: notFound
        NotFoundPage {}
    }

    pushEnter: Transition {
        NumberAnimation { id: pushEnterFade; property: "opacity"; from: 0; to: 1; duration: stack.fadeDuration; easing.type: Easing.Linear }
    }
    pushExit: Transition {
        // The covered page stays as it is underneath.
        NumberAnimation { property: "opacity"; from: 1; to: 1; duration: stack.fadeDuration }
    }
    popEnter: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 1; duration: stack.fadeDuration }
    }
    popExit: Transition {
        NumberAnimation { id: popExitFade; property: "opacity"; from: 1; to: 0; duration: stack.fadeDuration; easing.type: Easing.Linear }
    }
    replaceEnter: Transition {
        NumberAnimation { id: replaceEnterFade; property: "opacity"; from: 0; to: 1; duration: stack.fadeDuration; easing.type: Easing.Linear }
    }
    replaceExit: Transition {
        NumberAnimation { id: replaceExitFade; property: "opacity"; from: 1; to: 0; duration: stack.fadeDuration; easing.type: Easing.Linear }
    }
}
