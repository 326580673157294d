// Stands in for a screen that is not built yet: says so, in the window's
// language, and shows the values it was opened with.
import QtQuick
import QtQuick.Controls
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "routePlaceholder"
    title: S.notAvailable

    PlainLabel {
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: {
            let lines = [page.title]
            for (const key in page.params)
                lines.push(page.params[key])
            return lines.join("\n")
        }
    }
}
