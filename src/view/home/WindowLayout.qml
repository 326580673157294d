// The window's content. Below `wideFrom` the phone layout: the navigation
// stack fills the window and the full player is a screen of its own. From
// `wideFrom` on the desktop layout: the lists' stack on the left, kept to a
// readable width and centred in its side, and the full player on the right,
// both live; choosing a row plays it in the player beside the list, and the
// screens opened from either side open on the list side. Crossing the width
// keeps the stack (less a full player screen, which the side then shows) and
// playback as they are.
import QtQuick
import QtQuick.Controls
import Halvane
import Halvane.Core

Item {
    id: shell

    // The Navigator that screens push to and pop from.
    required property QtObject navigator
    property Component homeComponent
    property var screens: ({})
    readonly property alias routes: routes

    readonly property real wideFrom: 900
    readonly property bool wide: width >= wideFrom
    // The widest the lists grow.
    readonly property real listMaxWidth: 760
    readonly property real playerWidth: wide ? Math.round(Math.min(560, Math.max(400, width * 0.42))) : 0
    // The docked full player, while the window is wide.
    readonly property Item player: playerLoader.item

    Binding {
        target: shell.navigator
        property: "playerDocked"
        value: shell.wide
    }

    Item {
        id: listSide
        objectName: "listSide"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: shell.wide ? shell.width - shell.playerWidth - divider.width : shell.width
        clip: shell.wide

        RouteStack {
            id: routes
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: shell.wide ? Math.min(parent.width, shell.listMaxWidth) : parent.width
            navigator: shell.navigator
            homeComponent: shell.homeComponent
            screens: shell.screens
        }
    }

    Rectangle {
        id: divider
        anchors.left: listSide.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        visible: shell.wide
        width: shell.wide ? 1 : 0
        color: Theme.outlineVariant
    }

    Loader {
        id: playerLoader
        objectName: "playerSide"
        anchors.left: divider.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: shell.playerWidth
        active: shell.wide
        sourceComponent: MainPlayer {
            id: dockedPlayer
            docked: true
            // What was asked of the player before it was made (the window
            // opened wide on "/player?tab=audiobook", or widened over a
            // player screen), then what is asked of it.
            Component.onCompleted: showLocation(shell.navigator.takeDockedPlayerLocation())
            Connections {
                target: shell.navigator
                function onDockedPlayerShown() { dockedPlayer.showLocation(shell.navigator.takeDockedPlayerLocation()) }
            }
            // As on every screen of the stack: texts as given, not in capitals.
            font.capitalization: Font.MixedCase
        }
    }
}
