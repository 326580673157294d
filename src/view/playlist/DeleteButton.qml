// The dustbin button at the end of a playlist row or a playlist's message row.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvane.Core
import Halvane

ToolButton {
    id: button
    // What the button removes, for the accessible name: "Delete, <what>".
    property string what: ""
    readonly property string deleteText: S.deleteItem
    implicitWidth: 44
    implicitHeight: 44
    Accessible.name: what === "" ? deleteText : deleteText + ", " + what
    Accessible.role: Accessible.Button
    Accessible.onPressAction: clicked()
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            name: "dustbin"
            size: 22
            color: Material.foreground
        }
    }
}
