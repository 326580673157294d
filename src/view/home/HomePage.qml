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

    // The search page, from its button or Ctrl+F. The focus goes back where
    // it was when the page closes.
    readonly property bool searchOpen: searchLoader.active
    property Item focusBeforeSearch: null
    function openSearch() {
        if (searchLoader.active)
            return
        focusBeforeSearch = Window.activeFocusItem
        searchLoader.active = true
    }
    function closeSearch() {
        searchLoader.active = false
        if (focusBeforeSearch !== null && focusBeforeSearch.visible)
            focusBeforeSearch.forceActiveFocus(Qt.OtherFocusReason)
        focusBeforeSearch = null
    }

    StackLayout {
        id: pages
        objectName: "homePages"
        anchors.fill: parent
        currentIndex: homePage.selectedIndex
        // Under the search page nothing of the home page is showing, for
        // assistive technology either.
        visible: !homePage.searchOpen

        MessagePage {
            onSearchRequested: homePage.openSearch()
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
        visible: shown && !homePage.searchOpen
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
            onCloseRequested: homePage.closeSearch()
        }
    }

    footer: TabBar {
        id: bar
        currentIndex: homePage.selectedIndex
        onCurrentIndexChanged: homePage.selectedIndex = currentIndex
        Accessible.name: S.navigation
        // Kept in place, so that the pages keep their size under the search page.
        contentItem.visible: !homePage.searchOpen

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
