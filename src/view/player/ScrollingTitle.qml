// One line of text that scrolls sideways, 50 px/s with a 3 s pause after
// each pass, only while it is wider than its place. A text longer than a
// line can show is cut first, so that only that much is laid out.
import QtQuick
import QtQuick.Controls
import Halvane.Core
import Halvane

Item {
    id: root
    property string text
    // What is laid out and drawn.
    readonly property alias shownText: label.text
    property alias font: label.font
    readonly property bool scrolling: label.implicitWidth > width && width > 0

    implicitHeight: label.implicitHeight
    clip: true
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    PlainLabel {
        id: label
        objectName: "scrollingText"
        text: ShownText.line(root.text)
        x: 0
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        width: root.scrolling ? implicitWidth : root.width
    }

    SequentialAnimation {
        running: root.scrolling
        loops: Animation.Infinite
        onStopped: label.x = 0
        PauseAnimation { duration: 3000 }
        NumberAnimation {
            target: label
            property: "x"
            from: 0
            to: root.width - label.implicitWidth
            duration: Math.max(1, (label.implicitWidth - root.width) / 50 * 1000)
        }
        PauseAnimation { duration: 3000 }
        PropertyAction { target: label; property: "x"; value: 0 }
    }
}
