// A dialog that holds the window until it closes: the page behind it is
// dimmed with the theme's scrim, in both themes. Every dialog of the program
// is one of these.
import QtQuick
import QtQuick.Controls
import Halvane

Dialog {
    id: dialog
    modal: true
    // The dialog takes the keyboard when it opens: its first control, unless
    // it put the focus somewhere itself. When it closes the focus goes back
    // to where it was.
    focus: true
    property Item focusBefore: null
    onAboutToShow: focusBefore = parent ? parent.Window.activeFocusItem : null
    onClosed: {
        const item = focusBefore
        focusBefore = null
        if (item !== null && item.visible)
            item.forceActiveFocus(Qt.OtherFocusReason)
    }
    onOpened: {
        if ((contentItem && contentItem.activeFocus) || (footer && footer.activeFocus))
            return
        const first = contentItem ? contentItem.nextItemInFocusChain(true) : null
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }
    Overlay.modal: Rectangle {
        objectName: "modalScrim"
        color: Theme.scrimShade
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
}
