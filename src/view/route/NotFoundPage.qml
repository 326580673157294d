// Shown for a location that matches no route.
import QtQuick
import QtQuick.Controls

RoutePage {
    id: page
    objectName: "notFoundPage"
    title: "Not found"

    Label {
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "Page not found: " + page.location
    }
}
