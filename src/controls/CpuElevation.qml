// The Material elevation effect for the CPU renderer, which runs no shaders:
// the control drawn as it is, over a soft edge of two translucent layers
// where the blurred shadow would fall. Same properties as Qt's effect; the
// control's layer hands over `source`.
import QtQuick

Item {
    id: effect
    property var source
    property int elevation: 0
    property bool fullWidth: false
    property bool fullHeight: false
    readonly property Item sourceItem: source ? source.sourceItem : null
    readonly property real cornerRadius: sourceItem && sourceItem.radius !== undefined ? sourceItem.radius : 0
    // Shadows fall down: the higher the control, the further.
    readonly property real drop: Math.min(4, 0.5 + elevation * 0.5)

    Repeater {
        model: effect.elevation > 0 ? [{ grow: 1, alpha: 0.06 }, { grow: 0, alpha: 0.12 }] : []
        Rectangle {
            required property var modelData
            x: effect.fullWidth ? 0 : -modelData.grow
            y: (effect.fullHeight ? 0 : -modelData.grow) + effect.drop
            width: effect.width + (effect.fullWidth ? 0 : 2 * modelData.grow)
            height: effect.height + (effect.fullHeight ? 0 : 2 * modelData.grow)
            radius: effect.cornerRadius + modelData.grow
            color: Qt.rgba(0, 0, 0, modelData.alpha)
        }
    }
    ShaderEffectSource {
        anchors.fill: parent
        sourceItem: effect.sourceItem
    }
}
