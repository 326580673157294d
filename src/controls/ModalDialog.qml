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
    // While it fades out the dialog holds nothing: a key or a click then is
    // the window's again (a second Escape goes back at once), and the scrim
    // fades as the page's modeless dimmer.
    dim: true
    property int closePolicyWhenOpen: closePolicy
    onAboutToHide: {
        closePolicyWhenOpen = closePolicy
        closePolicy = Popup.NoAutoClose
        modal = false
    }
    property Item focusBefore: null
    onAboutToShow: {
        modal = true
        closePolicy = closePolicyWhenOpen
        focusBefore = parent ? parent.Window.activeFocusItem : null
    }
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
    Overlay.modeless: Rectangle {
        objectName: "modalScrim"
        color: Theme.scrimShade
        opacity: 0
        Component.onCompleted: opacity = 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
}
