// The Messages page: a title bar with the search button over the Play, All
// and Years tabs. The Play tab shows first; only a tap on a tab title
// changes the tab. A tab's content exists only while it is shown.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

Page {
    id: page
    // The search page is asked for; the home page lays it over everything.
    signal searchRequested()
    readonly property alias currentTab: tabs.currentIndex

    header: ToolBar {
        Material.background: Theme.primary
        PlainLabel {
            anchors.centerIn: parent
            text: S.home_message
            font.pixelSize: 18
            font.bold: true
            color: Theme.contentOnPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        ToolButton {
            objectName: "searchButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: S.search
            Accessible.role: Accessible.Button
            Accessible.onPressAction: clicked()
            onClicked: page.searchRequested()
            contentItem: Item {
                SymbolIcon { anchors.centerIn: parent; name: "search"; size: 24; color: Theme.contentOnPrimary }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabs
            Layout.fillWidth: true
            currentIndex: 0
            Accessible.name: S.home_message
            // No divider under the row, and a mark as wide as the label.
            background: Rectangle { color: Theme.surface }
            contentItem: ListView {
                model: tabs.contentModel
                currentIndex: tabs.currentIndex
                orientation: ListView.Horizontal
                spacing: tabs.spacing
                boundsBehavior: Flickable.StopAtBounds
                flickableDirection: Flickable.AutoFlickIfNeeded
                highlightMoveDuration: 250
                highlightResizeDuration: 0
                highlight: Item {
                    z: 2
                    Rectangle {
                        readonly property Item label: tabs.currentItem ? tabs.currentItem.contentItem : null
                        height: 2
                        width: label ? label.implicitWidth : 0
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        color: Theme.primary
                    }
                }
            }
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
            sourceComponent: [playTab, allTab, yearsTab][tabs.currentIndex]
        }
    }

    Component {
        id: playTab
        PlayView {}
    }
    Component {
        id: allTab
        AllMessageView {}
    }
    Component {
        id: yearsTab
        YearsView {}
    }
}
