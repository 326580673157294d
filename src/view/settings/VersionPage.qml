// The version ("/version"): the program's picture, name and version, and the
// check for a newer version, which answers with a notice.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "versionPage"
    // The bar has the back button and no title.
    title: ""
    background: Rectangle { color: Theme.surface }

    Version {
        id: screen
        contentServer: Services.contentServer
        version: Services.version
        onNotice: key => noticeBar.show(S[key])
    }

    ColumnLayout {
        x: 16
        y: 24
        width: page.width - 32
        spacing: 8
        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "qrc:/qt/qml/Halvane/assets/img/launcher.png"
            sourceSize: Qt.size(140, 140)
            Layout.preferredWidth: 70
            Layout.preferredHeight: 70
            fillMode: Image.PreserveAspectFit
            smooth: true
            Accessible.ignored: true
        }
        PlainLabel {
            Layout.alignment: Qt.AlignHCenter
            text: "Halvane"
            font.pixelSize: 20
            font.bold: true
            color: Theme.contentOnSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        PlainLabel {
            objectName: "versionLine"
            Layout.alignment: Qt.AlignHCenter
            text: "Version " + screen.version
            font.pixelSize: Theme.textSize
            color: Theme.contentOnSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item { Layout.preferredHeight: 16 }
        // One entry between two dividers.
        Item {
            Layout.fillWidth: true
            implicitHeight: checkEntry.implicitHeight
            SettingsEntry {
                id: checkEntry
                objectName: "checkUpdates"
                width: parent.width
                text: S.CUpdates
                iconName: ""
                onClicked: screen.checkVersion()
            }
            Hairline { anchors.bottom: undefined; y: 0 }
            Hairline {}
        }
    }

    NoticeBar {
        id: noticeBar
    }
}
