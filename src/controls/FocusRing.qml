// The keyboard's focus ring: one for the window, drawn over everything (the
// menus and dialogs included) around the control or list row that has the
// keyboard focus, while the keyboard is in use (KeyboardUse.active). Two
// lines: the outer one in Theme.focusRing, the inner one in
// Theme.focusRingInner, so one of them stands out from any background the
// program paints (3:1 at least, in both themes).
//
// What it rings: the item with the active focus when Tab can reach it, or
// when it is the current row of a list; nothing else (a page, a dialog's
// frame, the spot Main.qml parks the focus in).
import QtQuick
import Halvane.Core
import Halvane

Item {
    id: ring
    // The window whose focus it follows.
    required property QtObject window

    readonly property Item focused: window ? window.activeFocusItem : null
    // The ringed item, or null.
    readonly property Item target: KeyboardUse.active ? ringed(focused) : null

    function ringed(item) {
        if (item === null || item.width <= 0 || item.height <= 0 || !item.visible)
            return null
        if (item.activeFocusOnTab)
            return item
        // A list's current row: the row is a child of the list's content item.
        const view = item.parent ? item.parent.parent : null
        if (view && view.currentItem === item)
            return item
        return null
    }

    parent: window ? (window.contentItem.parent ? window.contentItem.parent : window.contentItem) : null
    // Above the popups' layer.
    z: 2000000
    visible: target !== null
    enabled: false

    // The target's place in the window, cut to what the clipping items
    // around it (a scrolled list, a dialog) let show.
    function follow() {
        if (target === null || parent === null)
            return
        let r = target.mapToItem(parent, 0, 0, target.width, target.height)
        for (let p = target.parent; p !== null && p !== parent; p = p.parent) {
            if (!p.clip)
                continue
            const c = p.mapToItem(parent, 0, 0, p.width, p.height)
            const left = Math.max(r.x, c.x), top = Math.max(r.y, c.y)
            const right = Math.min(r.x + r.width, c.x + c.width), bottom = Math.min(r.y + r.height, c.y + c.height)
            r = Qt.rect(left, top, Math.max(0, right - left), Math.max(0, bottom - top))
        }
        x = r.x
        y = r.y
        width = r.width
        height = r.height
    }
    onTargetChanged: follow()
    // Lists scroll and screens fade: the ring moves with its target, a frame later.
    Connections {
        target: ring.target !== null ? ring.window : null
        function onAfterAnimating() { ring.follow() }
    }

    Rectangle {
        objectName: "focusRingOuter"
        anchors.fill: parent
        color: "transparent"
        radius: 6
        border.width: 2
        border.color: Theme.focusRing
    }
    Rectangle {
        objectName: "focusRingInner"
        anchors.fill: parent
        anchors.margins: 2
        color: "transparent"
        radius: 4
        border.width: 1
        border.color: Theme.focusRingInner
    }
}
