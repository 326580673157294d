// The transcript view's display style. The six settable fields carry their
// defaults; the rest is fixed. The view measures its lines again when it is
// given a new style, so a change of size goes through a clone.
import QtQuick

QtObject {
    // Settable.
    property color defaultColor: "blue"     // the playing line's main text
    property real defaultSize: 15           // the playing line's main text
    property color defaultExtColor: "blue"  // the playing line's extension text
    property bool highlight: false          // progressive highlight of the playing line
    property real lineGap: 25               // between two lines
    property int lyricAlign: Text.AlignLeft // Text.AlignLeft, Text.AlignHCenter or Text.AlignRight

    // Fixed.
    readonly property real lineHeight: 1.5      // main text, every line
    readonly property real extSize: 14          // extension text, every line
    readonly property color otherColor: "grey"  // lines that are not playing
    readonly property real otherSize: 15
    readonly property real extGap: 25           // between a line's main and extension text
    readonly property real anchorFraction: 0.5  // the playing line stands at half the height
    readonly property bool leftToRight: true    // direction of the highlight

    // The six settable fields, from which the view makes this style's clone
    // (a new UiMessage with the same fields; see LyricView.refreshLyric).
    function settableFields() {
        return {
            defaultColor: defaultColor,
            defaultSize: defaultSize,
            defaultExtColor: defaultExtColor,
            highlight: highlight,
            lineGap: lineGap,
            lyricAlign: lyricAlign
        }
    }
}
