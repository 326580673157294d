import QtQuick
import Halvane

Item {
    width: 100
    height: 100
    Rectangle { id: behind; width: 100; height: 100; color: "#ff0000" }
    BackdropBlur { objectName: "blur"; width: 100; height: 50; backdrop: behind }
}
