import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvane.Core
import "view/home"
import "view/route"
import "view/player"

ApplicationWindow {
    id: window
    width: 420
    height: 860
    minimumWidth: 320
    minimumHeight: 560
    visible: true
    title: "Halvane"

    // The shell follows the configuration in place, so open screens keep their state.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.secondary
    Material.background: Theme.surface
    Material.foreground: Theme.contentOnSurface
    color: Theme.surface

    // The interface language: zh is Chinese, en English.
    readonly property string language: AppConfigCubit.language
    onLanguageChanged: S.setLocale(Qt.locale(language === "zh" ? "zh_CN" : "en_US"))
    Component.onCompleted: S.setLocale(Qt.locale(language === "zh" ? "zh_CN" : "en_US"))

    RouteStack {
        id: routes
        anchors.fill: parent
        navigator: Router
        homeComponent: Component {
            HomePage {}
        }
        screens: ({ "/player": playerScreen })
    }

    Component {
        id: playerScreen
        MainPlayer {}
    }
}
