// A short notice at the bottom of the window that goes by itself after a few
// seconds. It lies in the window's overlay; it closes with the screen that
// owns it. With `actionText` it also holds one button (the notice then stays
// a little longer); pressing it emits actionTriggered() and closes the notice.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

Popup {
    id: noticeBar
    objectName: "notice"
    property string text
    // The one action the notice offers; none when empty.
    property string actionText: ""
    // How long the notice stays, in ms.
    property int timeout: actionText === "" ? 4000 : 8000
    signal actionTriggered()
    function show(message) {
        text = message
        open()
        noticeTimer.restart()
    }
    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - 96 : 0
    // A line of reading width in a wide window; a longer text wraps.
    width: parent ? Math.min(parent.width - 32, 560, content.implicitWidth + leftPadding + rightPadding) : 0
    closePolicy: Popup.NoAutoClose
    padding: 14
    background: Rectangle {
        radius: 8
        color: Theme.inverseSurface
    }
    contentItem: RowLayout {
        id: content
        spacing: 8
        PlainLabel {
            id: noticeLabel
            Layout.fillWidth: true
            text: ShownText.line(noticeBar.text)
            color: Theme.contentOnInverseSurface
            horizontalAlignment: noticeBar.actionText === "" ? Text.AlignHCenter : Text.AlignLeft
            wrapMode: Text.Wrap
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        Button {
            objectName: "noticeAction"
            visible: noticeBar.actionText !== ""
            flat: true
            text: noticeBar.actionText
            font.capitalization: Font.MixedCase
            // The inverse surface's accent: readable on the dark notice in
            // the light theme and on the light one in the dark theme.
            Material.foreground: Theme.inversePrimary
            Accessible.name: text
            Accessible.role: Accessible.Button
            Accessible.onPressAction: clicked()
            onClicked: {
                noticeBar.close()
                noticeBar.actionTriggered()
            }
        }
    }
    Timer {
        id: noticeTimer
        interval: noticeBar.timeout
        onTriggered: noticeBar.close()
    }
}
