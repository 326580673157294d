// The title bar of the playlist screens: a back arrow at the left, the title
// centred, and room at the right for a screen's own button (`trailing`).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvane.Core
import Halvane

ToolBar {
    id: bar
    property string title
    property QtObject navigator
    default property alias trailing: trailingSlot.data

    Material.background: Theme.surface
    Material.foreground: Theme.contentOnSurface
    Material.elevation: 0

    ToolButton {
        id: backButton
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        Accessible.name: S.back
        Accessible.role: Accessible.Button
        Accessible.onPressAction: clicked()
        onClicked: if (bar.navigator) bar.navigator.pop()
        contentItem: Item {
            PlayerIcon { anchors.centerIn: parent; name: "back"; size: 24; color: Material.foreground }
        }
    }
    Label {
        anchors.centerIn: parent
        // Clear of the buttons on both sides, so a long name never runs under them.
        width: Math.min(implicitWidth, parent.width - 2 * Math.max(backButton.width, trailingSlot.width) - 16)
        text: bar.title
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 20
        Accessible.name: text
    }
    Row {
        id: trailingSlot
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
    }
}
