import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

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
            // Fixed buttons, not a repeater over the texts: a change of
            // language must not rebuild them and lose the selected tab.
            TabButton {
                text: S.play
                width: implicitWidth
                Accessible.name: text
                Accessible.onPressAction: tabs.currentIndex = 0
            }
            TabButton {
                text: S.all
                width: implicitWidth
                Accessible.name: text
                Accessible.onPressAction: tabs.currentIndex = 1
            }
            TabButton {
                text: S.years
                width: implicitWidth
                Accessible.name: text
                Accessible.onPressAction: tabs.currentIndex = 2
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
