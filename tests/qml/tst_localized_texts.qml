import QtQuick
import QtTest
import Halvane.Core

TestCase {
    name: "LocalizedTexts"

    Text {
        id: label
        text: S.home_my
    }

    function test_boundTextsFollowTheLanguage() {
        compare(label.text, "我的")
        S.setLocale(Qt.locale("en_US"))
        compare(label.text, "My")
        compare(S.languageSetting, "语言Language")
        S.setLocale(Qt.locale("zh_CN"))
        compare(label.text, "我的")
    }
}
