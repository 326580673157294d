import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Item {
    width: 300
    height: 300
    ToolBar { objectName: "bar"; width: 300; height: 48; Material.background: "#ff0000" }
    Button { objectName: "button"; y: 80; width: 120; height: 48; Material.background: "#00ff00" }
    Switch { objectName: "switch"; y: 160; checked: true; Material.accent: "#0000ff" }
}
