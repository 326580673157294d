// The application settings ("/appSetting"): the theme mode, the language
// and the version, each opening its screen.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "appSettingPage"
    title: S.appSetting
    background: Rectangle { color: Theme.surface }

    ColumnLayout {
        x: 16
        y: 8
        width: page.width - 32
        spacing: 16
        SettingsGroup {
            SettingsEntry { text: S.themeModeSetting; iconName: "darkMode"; location: "/themeModeSetting"; divider: true }
            SettingsEntry { text: S.languageSetting; iconName: "language"; location: "/languageSetting"; divider: true }
            SettingsEntry { text: S.version; iconName: "info"; location: "/version" }
        }
    }
}
