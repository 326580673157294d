// A dialog that holds the window until it closes: the page behind it is
// dimmed with the theme's scrim, in both themes. Every dialog of the program
// is one of these.
import QtQuick
import QtQuick.Controls
import Halvane

Dialog {
    modal: true
    Overlay.modal: Rectangle {
        objectName: "modalScrim"
        color: Theme.scrimShade
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
}
