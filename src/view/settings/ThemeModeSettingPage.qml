// The theme mode ("/themeModeSetting"): follow the system, or a light or dark
// mode chosen by hand. The marks always show the configuration in force; the
// switch only ever asks for "system", so the mode leaves the system's only
// through the two rows below it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "themeModeSettingPage"
    title: S.themeModeSetting
    background: Rectangle { color: Theme.surface }

    readonly property string mode: AppConfigCubit.themeMode

    ColumnLayout {
        x: 16
        y: 8
        width: page.width - 32
        spacing: 8
        SettingsGroup {
            SettingsSwitch {
                objectName: "followSystem"
                text: S.FSystem
                subtitle: S.FDevice
                isOn: page.mode === "system"
                onActivated: AppConfigCubit.toggleThemeMode("system")
            }
        }
        PlainLabel {
            Layout.leftMargin: 16
            Layout.topMargin: 8
            text: S.MSetting
            font.pixelSize: Math.round(Theme.textSize * 0.875)
            color: Theme.contentOnSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        SettingsGroup {
            SettingsChoice {
                objectName: "lightMode"
                text: S.LMode
                checked: page.mode === "light"
                divider: true
                onActivated: AppConfigCubit.toggleThemeMode("light")
            }
            SettingsChoice {
                objectName: "darkMode"
                text: S.DMode
                checked: page.mode === "dark"
                onActivated: AppConfigCubit.toggleThemeMode("dark")
            }
        }
    }
}
