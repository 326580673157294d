// A group of settings entries on one rounded card.
import QtQuick
import QtQuick.Layouts
import Halvane

Rectangle {
    default property alias entries: column.data
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight
    radius: 12
    color: Theme.surfaceContainer
    clip: true

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0
    }
}
