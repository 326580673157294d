import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Rectangle {
    width: 200
    height: 200
    // Hover effects follow the platform, which offscreen has none of.
    color: "#ffffff"
    Column {
        ItemDelegate { objectName: "first"; width: 200; height: 50; hoverEnabled: true }
        ItemDelegate { objectName: "second"; width: 200; height: 50; hoverEnabled: true }
        TabBar {
            width: 200
            TabButton { objectName: "tab"; text: "tab"; hoverEnabled: true }
        }
    }
}
