// A short notice at the bottom of the window that goes by itself after a few
// seconds. It lies in the window's overlay; it closes with the screen that
// owns it.
import QtQuick
import QtQuick.Controls
import Halvane

Popup {
    id: noticeBar
    objectName: "notice"
    property string text
    function show(message) {
        text = message
        open()
        noticeTimer.restart()
    }
    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - 96 : 0
    width: parent ? Math.min(parent.width - 32, noticeLabel.implicitWidth + 48) : 0
    closePolicy: Popup.NoAutoClose
    padding: 14
    background: Rectangle {
        radius: 8
        color: Theme.inverseSurface
    }
    contentItem: Label {
        id: noticeLabel
        text: noticeBar.text
        color: Theme.contentOnInverseSurface
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    Timer {
        id: noticeTimer
        interval: 4000
        onTriggered: noticeBar.close()
    }
}
