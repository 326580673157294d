// The listening statistics ("/listened"): listened messages out of the whole
// catalogue and out of each year, each with a bar. "Settings" opens the
// record transfer; when it closes, the figures are read again.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "listenedPage"
    title: S.ListenStat
    background: Rectangle { color: Theme.surface }
    Listened {
        id: stats
        library: Services.library
    }

    // Read again whenever the page is shown again after a screen over it
    // (the record transfer) has closed.
    onShownAgain: stats.reload()

    component Caption: PlainLabel {
        Layout.leftMargin: 4
        Layout.topMargin: 8
        font.pixelSize: 14
        font.weight: Font.Medium
        color: Theme.contentOnSurfaceVariant
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // A figure with its bar, on a card; `share` above 1 shows a full bar.
    component FigureCard: Rectangle {
        id: card
        property string text
        property real share: 0
        Layout.fillWidth: true
        implicitHeight: figureColumn.implicitHeight + 28
        radius: 12
        color: Theme.surfaceContainer
        ColumnLayout {
            id: figureColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 10
            PlainLabel {
                Layout.fillWidth: true
                text: card.text
                font.pixelSize: Theme.textSize
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            ProgressBar {
                Layout.fillWidth: true
                from: 0
                to: 1
                value: Math.max(0, Math.min(1, card.share))
                Accessible.role: Accessible.ProgressBar
                Accessible.name: card.text
            }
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
            spacing: 8

            SettingsGroup {
                SettingsEntry {
                    objectName: "transferEntry"
                    text: S.LSettings
                    iconName: "settings"
                    location: "/listenedTransfer"
                }
            }

            Caption { text: S.all }
            FigureCard {
                objectName: "overallCard"
                text: S.listened + " " + stats.listenedCount + "/" + stats.messageCount
                share: stats.ratio
            }

            Caption { text: S.EachYear }
            Repeater {
                model: stats.years
                delegate: FigureCard {
                    required property string year
                    required property var listened
                    required property var total
                    required property real ratio
                    text: year + " " + S.listened + " " + listened + "/" + total
                    share: ratio
                }
            }
            Item { Layout.preferredHeight: 16 }
        }
    }
}
