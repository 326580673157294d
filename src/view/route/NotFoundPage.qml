// Shown for a location that matches no route.
import QtQuick
import QtQuick.Controls
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "notFoundPage"
    title: S.notFound

    PlainLabel {
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: S.notFound + "\n" + page.location
    }
}
