// A radio mark that only shows: a ring, filled in the middle while checked.
import QtQuick
import Halvane

Rectangle {
    property bool checked: false
    implicitWidth: 20
    implicitHeight: 20
    radius: 10
    color: "transparent"
    border.width: 2
    border.color: checked ? Theme.primary : Theme.contentOnSurfaceVariant
    Rectangle {
        anchors.centerIn: parent
        width: 10
        height: 10
        radius: 5
        color: Theme.primary
        visible: parent.checked
    }
}
