// The transport buttons, named in the order they stand: "Previous",
// "Play/Pause" and "Next"; any other name leaves an empty space. `small` is
// the mini player's form. The buttons only forward to PageManager.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane
import Halvane.Core

Item {
    id: root
    property var names: ["Previous", "Play/Pause", "Next"]
    property bool small: false

    readonly property real square: small ? 40 : 70
    readonly property real skipSize: small ? 25 : 45
    readonly property real playSize: small ? 25 : 50
    readonly property bool loading: PageManager.playButton == PlayerState.Loading
    readonly property bool playing: PageManager.playButton == PlayerState.Playing

    implicitHeight: square
    implicitWidth: names.length * (square + (small ? 4 : 24))

    RowLayout {
        anchors.fill: parent
        spacing: 0
        Repeater {
            model: root.names
            delegate: Loader {
                required property string modelData
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: modelData === "Previous" ? previousButton
                               : modelData === "Play/Pause" ? playPauseButton
                               : modelData === "Next" ? nextButton : emptySpace
            }
        }
    }

    Component {
        id: emptySpace
        Item {}
    }

    Component {
        id: previousButton
        Item {
            ToolButton {
                objectName: "previousButton"
                anchors.centerIn: parent
                width: root.skipSize + 16
                height: width
                enabled: !PageManager.isFirstSong
                Accessible.name: S.previous
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                contentItem: Item {
                    SymbolIcon { anchors.centerIn: parent; name: "previous"; size: root.skipSize; color: Material.foreground; opacity: enabled ? 1 : 0.35 }
                }
                onClicked: PageManager.previous()
            }
        }
    }

    Component {
        id: nextButton
        Item {
            ToolButton {
                objectName: "nextButton"
                anchors.centerIn: parent
                width: root.skipSize + 16
                height: width
                enabled: !PageManager.isLastSong
                Accessible.name: S.next
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                contentItem: Item {
                    SymbolIcon { anchors.centerIn: parent; name: "next"; size: root.skipSize; color: Material.foreground; opacity: enabled ? 1 : 0.35 }
                }
                onClicked: PageManager.next()
            }
        }
    }

    Component {
        id: playPauseButton
        Item {
            Item {
                anchors.centerIn: parent
                width: root.square
                height: root.square

                // Behind the button while a message loads.
                BusyIndicator {
                    objectName: "loadingRing"
                    anchors.fill: parent
                    padding: 0
                    running: root.loading
                    visible: root.loading
                    Material.accent: Theme.secondary
                }

                RoundButton {
                    objectName: "playPauseButton"
                    anchors.centerIn: parent
                    width: root.small ? root.square : root.square - 6
                    height: width
                    flat: root.small
                    Material.background: root.small ? "transparent" : Theme.secondaryContainer
                    Accessible.name: root.playing ? S.pause : S.play
                    Accessible.role: Accessible.Button
                    Accessible.onPressAction: clicked()
                    contentItem: Item {
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: root.playing ? "pause" : "play"
                            size: root.playSize
                            color: root.small ? Material.foreground : Theme.contentOnSecondaryContainer
                        }
                    }
                    onClicked: root.playing ? PageManager.pause() : PageManager.play()
                }
            }
        }
    }
}
