// A settings row's title and, when given, its grey subtitle on one line.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvane

ColumnLayout {
    property string title
    property string subtitle
    property real rightPadding: 0
    spacing: 2
    PlainLabel {
        Layout.fillWidth: true
        Layout.rightMargin: parent.rightPadding
        text: parent.title
        elide: Text.ElideRight
        font.pixelSize: Theme.textSize
        color: Theme.contentOnSurface
        Accessible.ignored: true
    }
    PlainLabel {
        Layout.fillWidth: true
        Layout.rightMargin: parent.rightPadding
        visible: parent.subtitle !== ""
        text: parent.subtitle
        maximumLineCount: 1
        elide: Text.ElideRight
        font.pixelSize: Math.round(Theme.textSize * 0.8)
        color: Theme.contentOnSurfaceVariant
        Accessible.ignored: true
    }
}
