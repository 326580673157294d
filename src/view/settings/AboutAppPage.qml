// About the application ("/aboutApp"): two paragraphs, in Chinese in both
// languages, on the preacher's ministry and on why the application was made;
// the maker's web site as plain text; and the picture from the media host,
// with the launcher picture in its place while it loads or when it cannot.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "aboutAppPage"
    title: S.aboutApp
    background: Rectangle { color: Theme.surface }

    readonly property url launcher: "qrc:/qt/qml/Halvane/assets/img/launcher.png"

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 24
            y: 16
            width: flick.width - 48
            spacing: 16

            Repeater {
                model: [
                    "    托比亚.阿维尔.昆斯弟兄一生忠心传讲神的话。他的职事见证神的话是活泼的，是有功效的（希伯来书4:12），"
                    + "叫信的人在所领受的真道上坚固（歌罗西书2:7），也竭力保守圣灵所赐合而为一的心（以弗所书4:3）。"
                    + "他的信息把人带回圣经本身，帮助许多人认识基督、在生命中长大。",
                    "    制作这个应用，是为了让大家随时随地都能方便地收听托比亚.阿维尔.昆斯弟兄的讲道信息，"
                    + "按年份或题目查找，并跟着文字一同聆听。"
                ]
                PlainLabel {
                    required property string modelData
                    Layout.fillWidth: true
                    text: modelData
                    wrapMode: Text.Wrap
                    lineHeight: 1.3
                    font.pixelSize: Theme.textSize
                    color: Theme.contentOnSurface
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            PlainLabel {
                objectName: "makerSite"
                Layout.fillWidth: true
                text: Services.makerSite
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WrapAnywhere
                font.pixelSize: Theme.textSize
                color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // The media host's picture, kept in the image cache; the launcher
            // stands in while it loads and when it cannot be had.
            Item {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 200
                Layout.preferredHeight: 200
                Image {
                    id: picture
                    objectName: "aboutPicture"
                    anchors.fill: parent
                    source: Services.aboutPicture
                    sourceSize: Qt.size(400, 400)
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: true
                    visible: status === Image.Ready
                    Accessible.ignored: true
                }
                Image {
                    objectName: "aboutFallback"
                    anchors.fill: parent
                    source: page.launcher
                    sourceSize: Qt.size(400, 400)
                    fillMode: Image.PreserveAspectCrop
                    visible: picture.status !== Image.Ready
                    Accessible.ignored: true
                }
            }
        }
    }
}
