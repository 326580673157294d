// The search page's "In the transcripts" section: the indexer's progress
// while it runs (and how many transcripts failed), then the found messages,
// each a heading and a few of its lines; a line plays its message from the
// line's time and opens the full player on its AudioBook tab.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvane.Core
import Halvane

Rectangle {
    id: section
    required property MessageSearch search
    // The indexer's progress (none in a program without one).
    readonly property var indexing: TranscriptIndexing
    readonly property bool indexRunning: indexing ? indexing.running : false
    readonly property bool indexWaiting: indexing ? indexing.waiting : false
    readonly property int indexed: indexing ? indexing.indexed : 0
    readonly property int indexTotal: indexing ? indexing.total : 0
    readonly property int indexFailed: indexing ? indexing.failed : 0
    color: Theme.contentOnPrimary

    function count(n) { return Number(n).toLocaleString(Qt.locale(), "f", 0) }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: Math.max(0.5, 1 / Screen.devicePixelRatio)
            color: Theme.outlineVariant
        }
        PlainLabel {
            objectName: "transcriptHeading"
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.bottomMargin: 4
            text: S.inTranscripts
            font.pixelSize: Theme.textSize
            font.weight: Font.DemiBold
            color: Theme.contentOnSurface
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        PlainLabel {
            objectName: "indexProgress"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            visible: section.indexRunning || section.indexWaiting
            text: S.transcriptsIndexed.arg(section.count(section.indexed)).arg(section.count(section.indexTotal))
                  + (section.indexWaiting ? " · " + S.transcriptsWaiting : "")
            wrapMode: Text.Wrap
            font.pixelSize: Theme.textSize * 0.85
            color: Theme.contentOnSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ProgressBar {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            visible: section.indexRunning
            from: 0
            to: Math.max(1, section.indexTotal)
            value: section.indexed + section.indexFailed
            Accessible.name: S.transcriptsIndexed.arg(section.indexed).arg(section.indexTotal)
        }
        PlainLabel {
            objectName: "indexFailures"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            visible: section.indexFailed > 0
            text: S.transcriptsFailed.arg(section.count(section.indexFailed))
            font.pixelSize: Theme.textSize * 0.85
            color: Theme.contentOnSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        PlainLabel {
            objectName: "transcriptsNone"
            Layout.fillWidth: true
            Layout.margins: 12
            visible: !section.search.transcriptBusy && section.search.transcriptHits.messageCount === 0
            text: S.transcriptsNone
            font.pixelSize: Theme.textSize * 0.9
            color: Theme.contentOnSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        ListView {
            id: hits
            objectName: "transcriptHits"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: section.search.transcriptHits
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.name: S.inTranscripts
            Accessible.role: Accessible.List

            delegate: ItemDelegate {
                id: row
                required property int index
                required property string kind
                required property var number
                required property var title
                required property string timeText
                required property var pieces
                required property string lineText
                required property int moreCount

                width: ListView.view.width
                leftPadding: kind === "line" ? 28 : 16
                rightPadding: 16
                topPadding: kind === "message" ? 10 : 4
                bottomPadding: 4
                enabled: kind !== "message"
                focusPolicy: kind === "message" ? Qt.NoFocus : Qt.StrongFocus
                Accessible.role: kind === "message" ? Accessible.Heading : Accessible.ListItem
                Accessible.name: kind === "message" ? title + ", " + number
                               : kind === "more" ? S.transcriptsMore.arg(moreCount)
                               : timeText + ", " + lineText
                Accessible.onPressAction: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: {
                    if (kind === "more") {
                        section.search.transcriptHits.expand(index)
                    } else if (kind === "line") {
                        Router.push("/player?tab=audiobook")
                        section.search.playHit(index)
                    }
                }
                background: Rectangle {
                    color: "transparent"
                    Rectangle {
                        anchors.fill: parent
                        color: Theme.contentOnSurface
                        opacity: row.down ? 0.12 : row.hovered || row.visualFocus ? 0.05 : 0
                    }
                }
                contentItem: Loader {
                    sourceComponent: row.kind === "message" ? heading : row.kind === "more" ? more : line
                }

                Component {
                    id: heading
                    PlainLabel {
                        text: ShownText.line(row.title + "  " + row.number)
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Theme.textSize
                        font.weight: Font.Medium
                        color: Theme.contentOnSurface
                    }
                }
                Component {
                    id: more
                    PlainLabel {
                        text: S.transcriptsMore.arg(row.moreCount)
                        font.pixelSize: Theme.textSize * 0.85
                        color: Theme.primary
                    }
                }
                Component {
                    id: line
                    RowLayout {
                        spacing: 8
                        PlainLabel {
                            Layout.alignment: Qt.AlignTop
                            text: row.timeText
                            font.pixelSize: Theme.textSize * 0.85
                            color: Theme.contentOnSurfaceVariant
                        }
                        Flow {
                            Layout.fillWidth: true
                            Repeater {
                                model: row.pieces
                                PlainLabel {
                                    required property int index
                                    required property string modelData
                                    width: Math.min(implicitWidth, parent.width)
                                    text: ShownText.line(modelData)
                                    wrapMode: Text.Wrap
                                    font.pixelSize: Theme.textSize * 0.9
                                    font.bold: index % 2 === 1
                                    color: index % 2 === 1 ? Theme.primary : Theme.contentOnSurface
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
