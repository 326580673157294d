import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

Page {
    id: homePage
    property int selectedIndex: 0

    Component.onCompleted: PageManager.init()

    StackLayout {
        id: pages
        anchors.fill: parent
        currentIndex: homePage.selectedIndex

        MessagePage {
            onSearchRequested: searchLoader.active = true
        }
        // Holds no state: made afresh each time it is shown.
        Loader {
            active: homePage.selectedIndex === 1
            sourceComponent: SettingsPage {}
        }
    }

    // Over the bottom of both pages, above the bottom bar.
    MiniPlayer {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        backdrop: pages
    }

    // The search page lies over the whole home page, the mini player and
    // the bottom bar included; closing it drops its query and results.
    Loader {
        id: searchLoader
        parent: homePage
        anchors.fill: parent
        z: 10
        active: false
        sourceComponent: SearchPage {
            onCloseRequested: searchLoader.active = false
        }
    }

    footer: TabBar {
        id: bar
        currentIndex: homePage.selectedIndex
        onCurrentIndexChanged: homePage.selectedIndex = currentIndex
        Accessible.name: S.navigation

        TabButton {
            text: S.home_message
            Accessible.name: text
            Accessible.onPressAction: bar.currentIndex = 0
        }
        TabButton {
            text: S.home_my
            Accessible.name: text
            Accessible.onPressAction: bar.currentIndex = 1
        }
    }
}
