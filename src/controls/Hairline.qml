// The divider between rows: half a unit thick, and never less than one pixel
// of the screen (thinner, the rasteriser draws nothing). It lies over the
// bottom of the row that holds it, so it takes no height; `inset` leaves
// room at the left.
import QtQuick
import Halvane

Rectangle {
    property real inset: 0
    anchors.bottom: parent ? parent.bottom : undefined
    x: inset
    width: parent ? parent.width - inset : 0
    height: Math.max(0.5, 1 / Screen.devicePixelRatio)
    color: Theme.outlineVariant
}
