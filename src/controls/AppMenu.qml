// A menu of the program. It lets go of the keyboard as soon as it starts to
// close: a key pressed while it fades out (a second Escape, which goes back)
// is the window's again.
import QtQuick
import QtQuick.Controls

Menu {
    property int closePolicyWhenOpen: closePolicy
    onAboutToHide: {
        closePolicyWhenOpen = closePolicy
        closePolicy = Popup.NoAutoClose
    }
    onAboutToShow: closePolicy = closePolicyWhenOpen
}
