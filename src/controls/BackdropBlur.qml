// A blur of the part of `backdrop` that lies under this item. What lies
// behind is copied at a quarter of its size, blurred at that size by a shader
// compiled with the program, and drawn back stretched: the look of a wide
// Gaussian blur for a sixteenth of the pixels. The backdrop must not be one
// of this item's ancestors. The CPU renderer runs no shaders: there the
// item draws nothing (`blurring` is false) and the bar over it stands on
// its own translucent colour.
import QtQuick

Item {
    id: root
    property Item backdrop: null
    // The backdrop's rectangle under this item, in the backdrop's coordinates.
    property rect region: Qt.rect(0, 0, width, height)
    // The share of the full size at which the copy is made and blurred.
    readonly property real shrink: 0.25
    readonly property size smallSize: Qt.size(Math.max(1, Math.ceil(width * shrink)),
                                              Math.max(1, Math.ceil(height * shrink)))
    readonly property bool blurring: backdrop !== null && GraphicsInfo.api !== GraphicsInfo.Software

    Loader {
        anchors.fill: parent
        active: root.blurring
        sourceComponent: Item {
            ShaderEffectSource {
                id: behind
                anchors.fill: parent
                sourceItem: root.backdrop
                sourceRect: root.region
                textureSize: root.smallSize
                smooth: true
                live: true
                visible: false
            }

            ShaderEffect {
                anchors.fill: parent
                property variant source: behind
                property size texel: Qt.size(1 / root.smallSize.width, 1 / root.smallSize.height)
                property real spread: 2
                fragmentShader: "qrc:/qt/qml/Halvane/shaders/backdropblur.frag.qsb"
                // Blurred at the small size, then stretched smoothly.
                layer.enabled: true
                layer.textureSize: root.smallSize
                layer.smooth: true
            }
        }
    }
}
