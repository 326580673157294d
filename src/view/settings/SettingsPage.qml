// The "My" page of the home page: the settings menu. Favourites, playlists
// and the listening record form the first group; the audio source and the
// transcript settings the second; about and the application settings stand
// alone. Each entry opens its screen over the home page.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

Page {
    id: page
    objectName: "settingsPage"
    background: Rectangle { color: Theme.surface }

    // Flat and painted in the theme's colours directly: a raised bar is drawn
    // through a layer, which kept the colours of the old theme when the theme
    // changed while the page lay under another screen.
    header: ToolBar {
        objectName: "myTitleBar"
        Material.background: Theme.surface
        Material.foreground: Theme.contentOnSurface
        Material.elevation: 0
        background: Rectangle { color: Theme.surface }
        PlainLabel {
            anchors.centerIn: parent
            color: Theme.contentOnSurface
            text: S.home_my
            font.pixelSize: 22
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            y: 8
            width: flick.width - 32
            spacing: 16

            SettingsGroup {
                SettingsEntry { text: S.MyFavorites; iconName: "heartOutline"; location: "/MyCollect"; divider: true }
                SettingsEntry { text: S.myPlaylists; iconName: "playlist"; location: "/PlayList"; divider: true }
                SettingsEntry { text: S.listenedRecord; iconName: "storage"; location: "/listened"; divider: true }
                SettingsEntry { text: S.downloads; iconName: "download"; location: "/downloads" }
            }
            SettingsGroup {
                SettingsEntry { text: S.source; iconName: "source"; location: "/sourceSelection"; divider: true }
                SettingsEntry { text: S.audiobook; iconName: "source"; location: "/audiobook" }
            }
            SettingsGroup {
                SettingsEntry { text: S.aboutApp; iconName: "help"; location: "/aboutApp" }
            }
            SettingsGroup {
                SettingsEntry { text: S.appSetting; iconName: "settings"; location: "/appSetting"; divider: true }
                SettingsEntry { objectName: "shortcutsEntry"; text: S.keyboardShortcuts; iconName: "info"; location: "/shortcuts" }
            }
            // Room at the end for the mini player that lies over the page.
            Item { Layout.preferredHeight: 72 }
        }
    }
}
