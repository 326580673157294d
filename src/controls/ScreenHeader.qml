// The title bar of a screen over the home page: a back arrow at the left,
// the centred title, and room at the right for the screen's own buttons
// (`trailing`). In the surface's colours in both themes.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvane.Core
import Halvane

ToolBar {
    id: bar
    property string title
    // Closes the screen.
    signal backRequested()
    default property alias trailing: trailingSlot.data

    Material.background: Theme.surface
    Material.foreground: Theme.contentOnSurface
    Material.elevation: 0
    font.capitalization: Font.MixedCase

    ToolButton {
        id: backButton
        objectName: "backButton"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        Accessible.name: S.back
        Accessible.role: Accessible.Button
        Accessible.onPressAction: clicked()
        contentItem: Item {
            SymbolIcon { anchors.centerIn: parent; name: "back"; size: 24; color: Material.foreground }
        }
        onClicked: bar.backRequested()
    }
    PlainLabel {
        objectName: "screenTitle"
        anchors.centerIn: parent
        // Clear of the buttons on both sides, so a long title never runs under them.
        width: Math.min(implicitWidth, parent.width - 2 * Math.max(backButton.width, trailingSlot.width) - 16)
        text: ShownText.line(bar.title)
        font.pixelSize: 18
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Row {
        id: trailingSlot
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
    }
}
