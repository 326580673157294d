// The language ("/languageSetting"): Chinese or English, switched at once on
// every open screen. Its title and its two names read the same in both.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "languageSettingPage"
    title: "语言Language"
    background: Rectangle { color: Theme.surface }

    ColumnLayout {
        x: 16
        y: 8
        width: page.width - 32
        spacing: 8
        SettingsGroup {
            SettingsChoice {
                objectName: "chinese"
                text: "中文"
                checked: AppConfigCubit.language === "zh"
                divider: true
                onActivated: AppConfigCubit.changeLanguage("zh")
            }
            SettingsChoice {
                objectName: "english"
                text: "English"
                checked: AppConfigCubit.language === "en"
                onActivated: AppConfigCubit.changeLanguage("en")
            }
        }
    }
}
