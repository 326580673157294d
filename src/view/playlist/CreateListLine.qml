// The first line of the playlist screens: a plus and "Create a New List";
// a tap opens the create dialog. Under it, the hairline starting 50 in.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

ItemDelegate {
    id: line
    height: 56
    leftPadding: 16
    text: S.AList
    Accessible.name: S.AList
    Accessible.onPressAction: clicked()
    // A Tab stop (an item delegate is none by default); Return opens the
    // dialog as Space does.
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    contentItem: RowLayout {
        spacing: 10
        SymbolIcon { name: "plus"; size: 24; color: Material.foreground }
        PlainLabel {
            Layout.fillWidth: true
            text: S.AList
            font.pixelSize: Theme.textSize
            elide: Text.ElideRight
        }
    }
    Hairline { inset: 50 }
}
