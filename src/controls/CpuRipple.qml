// Material's touch feedback for the CPU renderer, which draws the ripple's
// waves as circles it neither clips nor fades: a tint of the ripple colour
// while the control is hovered or focused, twice as deep while it is pressed.
// Same properties as Material's Ripple.
import QtQuick

Item {
    id: ripple
    property real clipRadius: 0
    property bool pressed: false
    property bool active: false
    property Item anchor: null
    property color color: "transparent"
    // Unclipped ripples are round halos (switches, radio buttons, slider handles).
    readonly property real cornerRadius: clip || clipRadius > 0 ? clipRadius : Math.min(width, height) / 2

    Repeater {
        model: 2
        Rectangle {
            required property int index
            anchors.fill: parent
            radius: ripple.cornerRadius
            color: ripple.color
            opacity: (index === 0 ? ripple.active || ripple.pressed : ripple.pressed) ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 120 } }
        }
    }
}
