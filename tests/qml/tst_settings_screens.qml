import QtQuick
import QtQuick.Controls
import QtTest
import Halvane
import Halvane.Core

Item {
    id: window
    width: 420
    height: 800

    Component { id: themeComponent; ThemeModeSettingPage { anchors.fill: parent } }
    Component { id: languageComponent; LanguageSettingPage { anchors.fill: parent } }
    Component { id: appSettingComponent; AppSettingPage { anchors.fill: parent } }
    Component { id: sourceComponent; SourceSelectionPage { anchors.fill: parent } }
    Component { id: audioBookComponent; AudioBookSettingPage { anchors.fill: parent } }
    Component { id: versionComponent; VersionPage { anchors.fill: parent } }
    Component { id: aboutComponent; AboutAppPage { anchors.fill: parent } }

    TestCase {
        name: "SettingsScreens"
        when: windowShown

        function cleanup() {
            AppConfigCubit.toggleThemeMode("system")
            AppConfigCubit.changeLanguage("zh")
        }

        function open(component) {
            const page = createTemporaryObject(component, window)
            verify(page)
            return page
        }

        // The switch is on exactly in the system mode and a flip always asks
        // for it; the rows carry the check mark of their mode.
        function test_themeSwitchAndCheckMarks() {
            const page = open(themeComponent)
            const follow = findChild(page, "followSystem")
            const light = findChild(page, "lightMode")
            const dark = findChild(page, "darkMode")
            const flip = follow.indicator
            compare(AppConfigCubit.themeMode, "system")
            verify(follow.checked)
            verify(flip.visible)
            verify(!light.checked && !dark.checked)
            compare(follow.Accessible.name, S.FSystem)
            compare(follow.subtitle, S.FDevice)

            // Flipping it off in the system mode leaves it on.
            mouseClick(flip)
            compare(AppConfigCubit.themeMode, "system")
            verify(follow.checked)

            mouseClick(light)
            compare(AppConfigCubit.themeMode, "light")
            verify(!follow.checked)
            verify(light.checked && !dark.checked)
            verify(!Theme.dark)

            mouseClick(dark)
            compare(AppConfigCubit.themeMode, "dark")
            verify(dark.checked && !light.checked)
            verify(Theme.dark)

            mouseClick(flip)
            compare(AppConfigCubit.themeMode, "system")
            verify(follow.checked && !light.checked && !dark.checked)

            // From the keyboard: Space on the focused row.
            light.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(AppConfigCubit.themeMode, "light")
            // The accessibility press acts like a tap.
            follow.Accessible.pressAction()
            compare(AppConfigCubit.themeMode, "system")
        }

        // The mark follows the language, whichever screen changed it; the
        // title reads the same in both.
        function test_languageMarks() {
            const page = open(languageComponent)
            const chinese = findChild(page, "chinese")
            const english = findChild(page, "english")
            compare(page.title, "语言Language")
            verify(chinese.checked && !english.checked)
            mouseClick(english)
            compare(AppConfigCubit.language, "en")
            verify(english.checked && !chinese.checked)
            compare(page.title, "语言Language")
            mouseClick(english)
            compare(AppConfigCubit.language, "en")
            AppConfigCubit.changeLanguage("zh")
            verify(chinese.checked && !english.checked)
        }

        function test_appSettingEntries() {
            const page = open(appSettingComponent)
            compare(page.title, S.appSetting)
            const texts = []
            ;(function collect(item) {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child.location !== undefined && child.iconName !== undefined)
                        texts.push([child.text, child.location])
                    collect(child)
                }
            })(page)
            compare(texts, [[S.themeModeSetting, "/themeModeSetting"], [S.languageSetting, "/languageSetting"],
                            [S.version, "/version"], [S.exportData, ""], [S.importData, ""]])
        }

        // Each data entry opens its file dialog: the export offers today's
        // file in the folder last used, both show only data files; the
        // keyboard and the accessibility press open them as a tap does.
        function test_dataEntriesOpenTheirDialogs() {
            const page = open(appSettingComponent)
            const exportEntry = findChild(page, "exportDataEntry")
            const importEntry = findChild(page, "importDataEntry")
            const exportChooser = findChild(page, "exportChooser")
            const importChooser = findChild(page, "importChooser")
            compare(exportEntry.Accessible.name, S.exportData)
            compare(importEntry.Accessible.name, S.importData)
            verify(exportEntry.enabled && importEntry.enabled)

            // With no portal on this bus, Qt's dialog opens in a window of its own.
            mouseClick(exportEntry)
            tryVerify(() => exportChooser.opened && exportChooser.kind === "dialog")
            compare(exportChooser.mode, 1) // FileChooser.SaveFile
            const today = new Date()
            const day = today.getFullYear() + "-" + String(today.getMonth() + 1).padStart(2, "0") + "-"
                + String(today.getDate()).padStart(2, "0")
            compare(exportChooser.fileName, "halvane-data-" + day + ".json")
            compare(exportChooser.patterns, ["*.json"])
            compare(exportChooser.filterName, S.dataFiles)
            compare(exportChooser.window, page.Window.window)
            exportChooser.cancel()
            tryVerify(() => !exportChooser.opened)

            importEntry.forceActiveFocus()
            keyClick(Qt.Key_Space)
            tryVerify(() => importChooser.opened && importChooser.kind === "dialog")
            compare(importChooser.mode, 0) // FileChooser.OpenFile
            importChooser.cancel()
            tryVerify(() => !importChooser.opened)
            // The accessibility press opens it too.
            exportEntry.Accessible.pressAction()
            tryVerify(() => exportChooser.opened)
            exportChooser.cancel()
            tryVerify(() => !exportChooser.opened)

            // The entries and the filter follow the language at once.
            S.setLocale(Qt.locale("en_US"))
            compare(exportEntry.text, "Export my data")
            compare(importEntry.text, "Import my data")
            compare(importChooser.filterName, "Halvane data files")
            S.setLocale(Qt.locale("zh_CN"))
            compare(exportEntry.text, "导出我的数据")
            compare(importEntry.text, "导入我的数据")
        }

        // The stored source is marked once read; a choice moves the mark.
        function test_sourceRows() {
            const page = open(sourceComponent)
            const standard = findChild(page, "source_32k")
            const hd = findChild(page, "source_128k")
            const english = findChild(page, "source_32ke")
            tryVerify(() => standard.checked)
            verify(!hd.checked && !english.checked)
            compare(standard.text, S.CStandard)
            compare(standard.subtitle, S.SKbps)
            compare(english.subtitle, S.SKbpsE)
            compare(S.SKbps, S.SKbpsE)
            mouseClick(hd)
            tryVerify(() => hd.checked)
            verify(!standard.checked)
            mouseClick(standard)
            tryVerify(() => standard.checked)
        }

        // Highlight and alignment show once stored.
        function test_transcriptSettings() {
            const page = open(audioBookComponent)
            const highlight = findChild(page, "highlight")
            const left = findChild(page, "align_left")
            const right = findChild(page, "align_right")
            verify(left && right)
            compare(right.text, "right")
            tryVerify(() => left.chosen)
            verify(!highlight.checked)
            mouseClick(right)
            tryVerify(() => right.chosen)
            verify(!left.chosen)
            mouseClick(highlight)
            tryVerify(() => highlight.checked)
            mouseClick(highlight)
            tryVerify(() => !highlight.checked)
            mouseClick(left)
            tryVerify(() => left.chosen)
        }

        // Without a server the check says "Connection Failed".
        function test_versionCheckWithoutServer() {
            const page = open(versionComponent)
            compare(findChild(page, "versionLine").text, "Version 1.0.0")
            const notice = findChild(page, "notice")
            verify(!notice.opened)
            mouseClick(findChild(page, "checkUpdates"))
            tryVerify(() => notice.opened, 10000)
            compare(notice.text, S.CFailed)
        }

        // The media host cannot be reached: the launcher picture stands in.
        function test_aboutFallsBackToTheLauncher() {
            const page = open(aboutComponent)
            compare(findChild(page, "makerSite").text, Services.makerSite)
            const picture = findChild(page, "aboutPicture")
            const fallback = findChild(page, "aboutFallback")
            verify(fallback.visible)
            tryCompare(picture, "status", Image.Error, 10000)
            verify(fallback.visible)
            compare(fallback.status, Image.Ready)
        }
    }
}
