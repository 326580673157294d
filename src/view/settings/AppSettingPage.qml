// The application settings ("/appSetting"): the theme mode, the language
// and the version, each opening its screen; then the export and the import
// of the user's data, each through a file dialog.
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

    UserDataScreen {
        id: userData
        transfer: UserDataTransfer
        onNotice: text => noticeBar.show(text)
    }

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
        SettingsGroup {
            SettingsEntry {
                objectName: "exportDataEntry"
                text: S.exportData
                iconName: "fileExport"
                divider: true
                enabled: !userData.busy
                onClicked: {
                    // Offered afresh at each opening: the day may have changed.
                    exportChooser.fileName = userData.suggestedFileName
                    exportChooser.open()
                }
            }
            SettingsEntry {
                objectName: "importDataEntry"
                text: S.importData
                iconName: "fileImport"
                enabled: !userData.busy
                onClicked: importChooser.open()
            }
        }
    }

    FileChooser {
        id: exportChooser
        objectName: "exportChooser"
        mode: FileChooser.SaveFile
        title: S.exportData
        acceptLabel: S.exportButton
        filterName: S.dataFiles
        patterns: ["*.json"]
        defaultSuffix: "json"
        folder: userData.folder
        dark: Theme.dark
        window: page.Window.window
        onAccepted: file => userData.exportTo(file)
    }

    FileChooser {
        id: importChooser
        objectName: "importChooser"
        mode: FileChooser.OpenFile
        title: S.importData
        acceptLabel: S.importButton
        filterName: S.dataFiles
        patterns: ["*.json"]
        folder: userData.folder
        dark: Theme.dark
        window: page.Window.window
        onAccepted: file => userData.importFrom(file)
    }

    // The outcome of an export or import; it goes with the screen.
    NoticeBar {
        id: noticeBar
    }
}
