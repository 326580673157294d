// One entry of a settings list: an icon, the text and a forward arrow; a
// tap (or the accessibility press) opens its location. A thin divider under
// it when another entry of its group follows.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

ItemDelegate {
    id: entry
    // Empty: no icon in front.
    property string iconName: "forward"
    // Where a tap leads.
    property string location: ""
    property bool divider: false

    Layout.fillWidth: true
    implicitHeight: 56
    leftPadding: 16
    rightPadding: 12
    Accessible.name: text
    Accessible.role: Accessible.Button
    Accessible.onPressAction: clicked()
    onClicked: if (location !== "") Router.push(location)
    // A Tab stop (an item delegate is none by default); Return opens it as
    // Space does.
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: RowLayout {
        spacing: 16
        SymbolIcon {
            visible: entry.iconName !== ""
            name: entry.iconName
            size: 22
            color: Theme.primary
            Layout.alignment: Qt.AlignVCenter
        }
        PlainLabel {
            Layout.fillWidth: true
            text: entry.text
            elide: Text.ElideRight
            font.pixelSize: Theme.textSize
            color: Theme.contentOnSurface
        }
        SymbolIcon {
            name: "forward"
            size: 18
            color: Theme.contentOnSurfaceVariant
            Layout.alignment: Qt.AlignVCenter
        }
    }

    Hairline {
        visible: entry.divider
        inset: 54
    }
}
