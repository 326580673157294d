// The search page, laid over the home page: the query field between a back
// arrow and a clear button, and under it what the latest lookup found
// (suggestions while typing, results once submitted; both look alike). A
// tap plays the found list from the tapped message in the full player; the
// page, its query and its list stay as they are under it.
//
// Under the titles, "In the transcripts": the messages whose transcripts say
// the query, each with a few of its lines (the found words in bold, as plain
// text pieces) and their times; pressing a line plays its message from there
// with the transcript open. While the indexer runs its progress shows here.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

Page {
    id: page
    signal closeRequested()
    // The page's state, for whoever drives it from outside (tests).
    readonly property MessageSearch search: screen

    MessageSearch {
        id: screen
        catalogue: Services.catalogue
        settings: Services.settings
        playerInvoke: PlayerInvoke
        player: PageManager
        transcripts: TranscriptIndexing
    }
    readonly property bool showTranscripts: TranscriptIndexing !== null && TranscriptIndexing.enabled
                                            && screen.query.trim() !== ""

    // The query has the keyboard as soon as the page opens, and again when
    // the page comes back from the full player.
    Component.onCompleted: field.forceActiveFocus()
    onVisibleChanged: if (visible) field.forceActiveFocus()
    Keys.onEscapePressed: page.closeRequested()

    header: ToolBar {
        Material.foreground: Theme.contentOnPrimary
        background: Rectangle { color: Theme.primary }

        RowLayout {
            anchors.fill: parent
            spacing: 0
            ToolButton {
                objectName: "backButton"
                Accessible.name: S.back
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                onClicked: page.closeRequested()
                contentItem: Item {
                    SymbolIcon { anchors.centerIn: parent; name: "back"; size: 24; color: Theme.contentOnPrimary }
                }
            }
            TextField {
                id: field
                objectName: "queryField"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                font.pixelSize: 15
                topPadding: 8
                bottomPadding: 8
                verticalAlignment: TextInput.AlignVCenter
                placeholderText: S.search
                placeholderTextColor: Qt.rgba(Theme.contentOnPrimary.r, Theme.contentOnPrimary.g,
                                              Theme.contentOnPrimary.b, 0.7)
                color: Theme.contentOnPrimary
                selectionColor: Theme.contentOnPrimary
                selectedTextColor: Theme.primary
                inputMethodHints: Qt.ImhNoPredictiveText
                background: Item {}
                Accessible.name: S.search
                Accessible.role: Accessible.EditableText
                onTextChanged: screen.query = text
                onAccepted: screen.submit()
                Keys.onEscapePressed: page.closeRequested()
            }
            ToolButton {
                objectName: "clearButton"
                Accessible.name: S.clearSearch
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                onClicked: {
                    field.clear()
                    field.forceActiveFocus()
                }
                contentItem: Item {
                    SymbolIcon { anchors.centerIn: parent; name: "clear"; size: 24; color: Theme.contentOnPrimary }
                }
            }
        }
    }

    BusyIndicator {
        objectName: "searchBusy"
        anchors.centerIn: parent
        visible: screen.busy
        running: screen.busy
        Accessible.name: S.search
    }

    PlainLabel {
        objectName: "searchError"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 32)
        visible: !screen.busy && screen.errorText !== ""
        text: screen.errorText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: Theme.textSize
        color: Theme.contentOnSurface
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    KeyList {
        id: list
        objectName: "searchList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: transcriptSection.top
        visible: !screen.busy && screen.errorText === ""
        clip: true
        model: screen.model
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Accessible.name: S.search
        Accessible.role: Accessible.List

        delegate: ItemDelegate {
            id: row
            required property int index
            required property var number
            required property var title
            required property var address
            readonly property string subtitleLine:
                number + " " + (address === undefined || address === null ? "null" : address)

            width: ListView.view.width
            height: 64
            padding: 0
            leftPadding: 16
            rightPadding: 48
            focusPolicy: Qt.NoFocus
            Accessible.name: title + ", " + subtitleLine
            Accessible.role: Accessible.ListItem
            Accessible.onPressAction: clicked()
            onClicked: {
                Router.push("/player")
                screen.play(index)
            }

            background: Rectangle {
                color: Theme.contentOnPrimary
                // The press shade over the fill.
                Rectangle {
                    anchors.fill: parent
                    color: Theme.contentOnSurface
                    opacity: row.down ? 0.12 : row.hovered ? 0.05 : 0
                }
            }
            // The Menu key or Shift+F10 on the row (KeyList).
            function openMenu(byKey) { queueButton.openMenu(byKey) }
            QueueMenuButton {
                id: queueButton
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                what: ShownText.line(row.title)
                onPlayNextRequested: screen.playNext(row.index)
                onAddToQueueRequested: screen.addToQueue(row.index)
            }
            contentItem: ColumnLayout {
                spacing: 2
                PlainLabel {
                    Layout.fillWidth: true
                    text: ShownText.line(row.title)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.textSize
                    color: Theme.contentOnSurface
                }
                PlainLabel {
                    Layout.fillWidth: true
                    text: ShownText.line(row.subtitleLine)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 15 * 0.9
                    font.weight: Font.Medium
                    color: Theme.contentOnSurfaceVariant
                }
            }
        }
    }

    TranscriptHitsSection {
        id: transcriptSection
        objectName: "transcriptSection"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: page.showTranscripts
        height: !visible ? 0 : list.count > 0 && list.visible ? parent.height * 0.55 : parent.height
        search: screen
    }
}
