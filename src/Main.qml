import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import "view/home"

ApplicationWindow {
    id: window
    width: 420
    height: 860
    minimumWidth: 320
    minimumHeight: 560
    visible: true
    title: "Halvane"

    Material.theme: Material.Light
    Material.primary: "#1565C0"
    Material.accent: "#039BE5"

    HomePage {
        anchors.fill: parent
    }
}
