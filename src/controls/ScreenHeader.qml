// The title bar of a screen over the home page: a back arrow at the left,
// the centred title, and room at the right for the screen's own button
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
    font.capitalization: Font.MixedCase

    ToolButton {
        id: backButton
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        Accessible.name: S.back
        Accessible.role: Accessible.Button
        Accessible.onPressAction: clicked()
        contentItem: Item {
            PlayerIcon { anchors.centerIn: parent; name: "back"; size: 24; color: Material.foreground }
        }
        onClicked: bar.backRequested()
    }
    Label {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 2 * 56)
        text: bar.title
        font.pixelSize: 18
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Item {
        id: trailingSlot
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: childrenRect.width
    }
}
