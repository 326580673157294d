// The current song's cover: the image at its art address, with the bundled
// cover while it loads and when it fails. Rounded corners at `radius`: cut
// by a shader, or, under the CPU renderer (no shaders), covered by a frame
// in the `matte` colour of what lies around the cover.
import QtQuick
import Halvane

Item {
    id: root
    property url source
    property real radius: 6
    readonly property url fallback: "qrc:/qt/qml/Halvane/assets/img/cover.jpg"
    readonly property bool showingFallback: art.status !== Image.Ready
    // The colour around the cover, for the CPU renderer's corners.
    property color matte: Theme.surface
    readonly property bool shaders: GraphicsInfo.api !== GraphicsInfo.Software
    readonly property real cornerRadius: Math.min(radius, width / 2, height / 2)
    // Pictures are decoded at the size drawn, never at the file's own (a
    // 40 px cover need not hold 600 × 600 pixels), in steps of 64 px so that
    // a window being resized does not decode them again at every step.
    readonly property int decodedSide: Math.max(64, Math.ceil(Math.max(width, height) * Screen.devicePixelRatio / 64) * 64)

    Accessible.role: Accessible.Graphic
    Accessible.name: "Cover"

    Item {
        id: content
        anchors.fill: parent
        visible: !root.shaders

        Image {
            anchors.fill: parent
            // Loaded only while it stands in.
            source: root.showingFallback ? root.fallback : ""
            sourceSize: Qt.size(root.decodedSide, root.decodedSide)
            fillMode: Image.PreserveAspectCrop
            visible: root.showingFallback
            asynchronous: true
        }
        Image {
            id: art
            anchors.fill: parent
            source: root.source
            sourceSize: Qt.size(root.decodedSide, root.decodedSide)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: true
        }
    }
    // The cover with its corners rounded, by a shader compiled with the program.
    Loader {
        anchors.fill: parent
        active: root.shaders
        sourceComponent: Item {
            ShaderEffectSource {
                id: contentTexture
                sourceItem: content
                hideSource: true
                smooth: true
                visible: false
            }
            ShaderEffect {
                anchors.fill: parent
                property variant source: contentTexture
                property size size: Qt.size(width, height)
                property real radius: root.cornerRadius
                fragmentShader: "qrc:/qt/qml/Halvane/shaders/roundedcorners.frag.qsb"
            }
        }
    }
    // Without shaders: a rounded frame whose inner edge is the cover's
    // rounded outline, clipped to the cover, so only its corners show.
    Loader {
        objectName: "cornerMatte"
        anchors.fill: parent
        active: !root.shaders && root.cornerRadius > 0
        sourceComponent: Item {
            clip: true
            Rectangle {
                anchors.fill: parent
                anchors.margins: -root.cornerRadius
                radius: 2 * root.cornerRadius
                color: "transparent"
                border.width: root.cornerRadius
                border.color: root.matte
            }
        }
    }
}
