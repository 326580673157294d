// What every page opened by a location is given, and the back button in its header.
import QtQuick
import QtQuick.Controls
import Halvane.Core

Page {
    id: page
    property string location
    property string routeName
    property string routePath
    property var params: ({})
    property QtObject navigator

    header: ToolBar {
        ToolButton {
            id: backButton
            text: "\u2190"
            font.pixelSize: 20
            Accessible.name: S.back
            Accessible.onPressAction: clicked()
            onClicked: if (page.navigator) page.navigator.pop()
        }
        Label {
            anchors.left: backButton.right
            anchors.verticalCenter: parent.verticalCenter
            text: page.title
            font.pixelSize: 18
            elide: Text.ElideRight
        }
    }
}
