// Marks the row of the message that is playing: three upright bars that
// move while `playing` and stand still, where they are, while it is not.
import QtQuick
import Halvane.Core
import Halvane

Item {
    id: indicator
    property bool playing: false
    property color color: Theme.primary
    // 0 to 1, once round the bars' movement.
    property real phase: 0.3

    implicitWidth: 3 * 3 + 2 * 2
    implicitHeight: 15
    Accessible.role: Accessible.Indicator
    Accessible.name: S.Playing

    NumberAnimation on phase {
        from: 0
        to: 1
        duration: 1000
        loops: Animation.Infinite
        running: indicator.playing && indicator.visible
    }

    Repeater {
        model: 3
        Rectangle {
            required property int index
            x: index * 5
            anchors.bottom: parent.bottom
            width: 3
            radius: 2
            height: 15 * (0.3 + 0.7 * Math.abs(Math.sin(Math.PI * (indicator.phase + index / 3))))
            color: indicator.color
        }
    }
}
