import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core

// The messages page: the Play, All and Years tabs over the catalogue.
Page {
    id: page

    header: ToolBar {
        Material.background: Theme.primary
        Label {
            anchors.centerIn: parent
            text: S.home_message
            font.pixelSize: 18
            font.bold: true
            color: Theme.contentOnPrimary
            Accessible.role: Accessible.Heading
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabs
            Layout.fillWidth: true
            currentIndex: 1
            Accessible.name: S.home_message
            Repeater {
                model: [S.play, S.all, S.years]
                TabButton {
                    required property string modelData
                    required property int index
                    text: modelData
                    width: implicitWidth
                    Accessible.name: modelData
                    Accessible.onPressAction: tabs.currentIndex = index
                }
            }
        }

        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            // A tab's content lives only while it is shown.
            sourceComponent: tabs.currentIndex === 1 ? allTab : placeholder
        }
    }

    Component {
        id: allTab
        AllMessageView {}
    }

    Component {
        id: placeholder
        Item {}
    }
}
