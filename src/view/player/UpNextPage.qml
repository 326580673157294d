// The "Up next" screen ("/upNext"): the queue in play order (the shuffled
// order while shuffle is on), the playing entry marked, each row with its
// title, number and length once known. A press on a row plays it. A row moves
// by its handle (dragged), by its menu, and with Ctrl+Up / Ctrl+Down; its menu
// also removes it. "Clear upcoming" removes everything after the playing entry.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "upNextPage"
    title: S.upNext
    background: Rectangle { color: Theme.surface }

    UpNextScreen {
        id: screen
        player: PageManager
    }

    header: ScreenHeader {
        title: page.title
        onBackRequested: if (page.navigator) page.navigator.pop()
        ToolButton {
            objectName: "clearUpcomingButton"
            enabled: screen.hasUpcoming
            text: S.clearUpcoming
            Accessible.name: text
            Accessible.role: Accessible.Button
            Accessible.onPressAction: clicked()
            onClicked: screen.clearUpcoming()
        }
    }

    ListView {
        id: list
        objectName: "upNextList"
        anchors.fill: parent
        clip: true
        model: screen.model
        focus: true
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        ScrollBar.vertical: ScrollBar {}
        Accessible.name: S.upNext
        Accessible.role: Accessible.List
        Component.onCompleted: {
            positionViewAtIndex(Math.max(0, screen.model.currentRow), ListView.Beginning)
            // The keys move rows from the start, without a click first.
            Qt.callLater(list.forceActiveFocus)
        }
        // Room at the end for the mini player that lies over the list.
        footer: Item { width: 1; height: 72 }
        moveDisplaced: Transition { NumberAnimation { properties: "y"; duration: 120 } }

        // The selected row moves with the keyboard and stays selected.
        function moveSelected(step) {
            const from = currentIndex
            const to = from + step
            if (from < 0 || to < 0 || to >= count)
                return
            screen.move(from, to)
            currentIndex = to
        }
        Keys.onPressed: event => {
            if ((event.modifiers & Qt.ControlModifier) && event.key === Qt.Key_Up) {
                moveSelected(-1)
                event.accepted = true
            } else if ((event.modifiers & Qt.ControlModifier) && event.key === Qt.Key_Down) {
                moveSelected(1)
                event.accepted = true
            } else if (event.key === Qt.Key_Delete) {
                screen.remove(currentIndex)
                event.accepted = true
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                screen.play(currentIndex)
                event.accepted = true
            } else if (currentItem !== null && (event.key === Qt.Key_Menu
                       || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)))) {
                currentItem.openMenu()
                event.accepted = true
            }
        }

        delegate: ItemDelegate {
            id: row
            required property int index
            required property string title
            required property string number
            required property var duration
            required property bool playing
            readonly property string lengthText: screen.lengthText(duration)
            readonly property string subtitle: number + (lengthText !== "" ? "  " + lengthText : "")
            width: ListView.view.width
            height: 64
            padding: 0
            leftPadding: 48
            rightPadding: 48
            highlighted: ListView.isCurrentItem && list.activeFocus
            Accessible.name: ShownText.line(title) + ", " + subtitle + (playing ? ", " + S.nowPlaying : "")
            Accessible.role: Accessible.ListItem
            Accessible.onPressAction: clicked()
            Accessible.onDecreaseAction: screen.moveUp(index)
            Accessible.onIncreaseAction: screen.moveDown(index)
            onClicked: {
                list.currentIndex = index
                screen.play(index)
            }
            function openMenu() {
                const menu = rowMenu.createObject(menuButton)
                menu.open()
                menu.currentIndex = 0
            }

            // The handle: dragged up or down, the row follows the pointer.
            Item {
                id: handle
                objectName: "dragHandle"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: 44
                Accessible.role: Accessible.Button
                Accessible.name: S.reorderHandle
                Accessible.onDecreaseAction: screen.moveUp(row.index)
                Accessible.onIncreaseAction: screen.moveDown(row.index)
                Column {
                    anchors.centerIn: parent
                    spacing: 3
                    Repeater {
                        model: 3
                        Rectangle { width: 18; height: 2; radius: 1; color: Theme.contentOnSurfaceVariant }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                    preventStealing: true
                    onPositionChanged: mouse => {
                        const at = mapToItem(list.contentItem, mouse.x, mouse.y)
                        const target = list.indexAt(10, at.y)
                        if (target >= 0 && target !== row.index) {
                            list.currentIndex = target
                            screen.move(row.index, target)
                        }
                    }
                }
            }

            contentItem: ColumnLayout {
                spacing: 2
                PlainLabel {
                    objectName: "queueTitle"
                    Layout.fillWidth: true
                    text: ShownText.line(row.title)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.textSize
                    font.weight: row.playing ? Font.Bold : Font.Normal
                    color: row.playing ? Theme.primary : Theme.contentOnSurface
                }
                PlainLabel {
                    objectName: "queueDetails"
                    Layout.fillWidth: true
                    text: ShownText.line(row.subtitle)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 15 * 0.9
                    font.weight: Font.Medium
                    color: Theme.contentOnSurfaceVariant
                }
            }

            PlayingIndicator {
                objectName: "playingIndicator"
                visible: row.playing
                playing: PageManager.isPlaying
                anchors.right: menuButton.left
                anchors.verticalCenter: parent.verticalCenter
            }

            ToolButton {
                id: menuButton
                objectName: "queueRowMenuButton"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                Accessible.name: S.entryActions + " " + ShownText.line(row.title)
                Accessible.role: Accessible.ButtonMenu
                Accessible.onPressAction: clicked()
                onClicked: rowMenu.createObject(menuButton).open()
                // The list is the Tab stop; the row's menu opens from its keys too.
                focusPolicy: Qt.NoFocus
                contentItem: Item {
                    SymbolIcon { anchors.centerIn: parent; name: "more"; size: 22; color: Material.foreground }
                }
            }

            Hairline {}

            // Made when opened, dropped when closed.
            Component {
                id: rowMenu
                AppMenu {
                    y: menuButton.height
                    x: menuButton.width - width
                    onClosed: {
                        // The row (and its list) has the keyboard again.
                        if (row.visible)
                            row.forceActiveFocus(Qt.OtherFocusReason)
                        destroy()
                    }
                    MenuItem {
                        objectName: "moveUpItem"
                        text: S.moveUp
                        enabled: row.index > 0
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onTriggered: screen.moveUp(row.index)
                    }
                    MenuItem {
                        objectName: "moveDownItem"
                        text: S.moveDown
                        enabled: row.index < list.count - 1
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onTriggered: screen.moveDown(row.index)
                    }
                    MenuItem {
                        objectName: "removeItem"
                        text: S.removeFromQueue
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onTriggered: screen.remove(row.index)
                    }
                }
            }
        }
    }

    PlainLabel {
        objectName: "queueEmpty"
        visible: list.count === 0
        anchors.centerIn: parent
        width: parent.width - 64
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: S.queueEmpty
        font.pixelSize: Theme.textSize
        color: Theme.contentOnSurfaceVariant
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MiniPlayer {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        backdrop: list
    }
}
