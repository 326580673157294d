import QtQuick
import Halvane

Rectangle {
    property alias source: cover.source
    width: 100
    height: 100
    color: "#0000ff"
    CoverImage {
        id: cover
        objectName: "cover"
        x: 20; y: 20; width: 60; height: 60
        radius: 12
        matte: "#0000ff"
    }
}
