// Stands in for a screen that is not built yet: names its route.
import QtQuick
import QtQuick.Controls

RoutePage {
    id: page
    objectName: "routePlaceholder"
    title: routeName !== "" ? routeName : routePath

    Label {
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: {
            let lines = [page.title]
            for (const key in page.params)
                lines.push(key + ": " + page.params[key])
            return lines.join("\n")
        }
    }
}
