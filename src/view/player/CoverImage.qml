// The current song's cover: the image at its art address, with the bundled
// cover while it loads and when it fails. Rounded corners at `radius`.
import QtQuick

Item {
    id: root
    property url source
    property real radius: 6
    readonly property url fallback: "qrc:/qt/qml/Halvane/assets/img/cover.jpg"
    readonly property bool showingFallback: art.status !== Image.Ready

    Accessible.role: Accessible.Graphic
    Accessible.name: "Cover"

    Item {
        id: content
        anchors.fill: parent
        visible: false

        Image {
            anchors.fill: parent
            source: root.fallback
            fillMode: Image.PreserveAspectCrop
            visible: root.showingFallback
            asynchronous: true
        }
        Image {
            id: art
            anchors.fill: parent
            source: root.source
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: true
        }
    }
    ShaderEffectSource {
        id: contentTexture
        sourceItem: content
        hideSource: true
        smooth: true
        visible: false
    }
    // The cover with its corners rounded, by a shader compiled with the program.
    ShaderEffect {
        anchors.fill: parent
        property variant source: contentTexture
        property size size: Qt.size(width, height)
        property real radius: Math.min(root.radius, width / 2, height / 2)
        fragmentShader: "qrc:/qt/qml/Halvane/shaders/roundedcorners.frag.qsb"
    }
}
