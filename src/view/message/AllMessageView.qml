import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core

// The All tab: the sort and filter menu over the list of every message.
Item {
    id: root

    AllMessage {
        id: screen
        catalogue: Services.catalogue
        settings: Services.settings
        playerInvoke: PlayerInvoke
    }

    Connections {
        target: PageManager
        function onCurrentSongChanged() { root.markPlaying() }
    }
    Connections {
        target: screen
        function onLoaded() { root.markPlaying() }
    }
    function markPlaying() {
        const song = PageManager.currentSong
        screen.setPlaying(song.id === undefined ? "" : song.id, song.album === undefined ? "" : song.album)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ComboBox {
            id: sortMenu
            Layout.alignment: Qt.AlignRight
            Layout.rightMargin: 20
            flat: true
            font.pixelSize: 13
            readonly property var codes: ["a", "b", "c", "e"]
            model: [S.Descending, S.Ascend, S.DisListen, S.DisNListen]
            displayText: screen.choice === "" ? S.Descending : currentText
            Accessible.name: displayText
            Accessible.onPressAction: popup.visible ? popup.close() : popup.open()
            onActivated: index => screen.switchMessages(codes[index])
            // The entries answer the accessibility press as a click does.
            delegate: MenuItem {
                required property int index
                required property string modelData
                width: ListView.view ? ListView.view.width : implicitWidth
                text: modelData
                font.pixelSize: 13
                highlighted: sortMenu.highlightedIndex === index
                Accessible.name: text
                Accessible.onPressAction: clicked()
            }
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: screen.model
            reuseItems: true
            ScrollBar.vertical: ScrollBar {}
            Accessible.name: S.all
            Accessible.role: Accessible.List

            delegate: ItemDelegate {
                id: row
                required property int index
                required property string number
                required property string title
                required property string year
                required property var address
                required property bool playing
                width: ListView.view.width
                height: 64
                Accessible.name: number + " " + title
                Accessible.onPressAction: clicked()
                onClicked: {
                    Router.push("/player")
                    screen.play(index)
                }

                contentItem: RowLayout {
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: row.number + "  " + row.title
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            color: row.playing ? Material.primary : Material.foreground
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.address ? row.year + " · " + row.address : row.year
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            opacity: 0.65
                        }
                    }
                    Label {
                        visible: row.playing
                        text: "♪"
                        color: Material.primary
                        font.pixelSize: 18
                    }
                }

                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 0.5
                    color: Material.dividerColor
                }
            }
        }
    }
}
