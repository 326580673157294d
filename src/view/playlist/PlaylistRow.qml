// One playlist: its name, its count with "Record Message", and (on the
// playlists screen) the dustbin that deletes it. A tap elsewhere: `tapped`.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

ItemDelegate {
    id: row
    required property int index
    required property string name
    required property var entries
    property bool deletable: false
    signal tapped(string name)
    signal deleteRequested(string name)

    readonly property string countLine: entries + " " + S.MRecords

    width: ListView.view ? ListView.view.width : implicitWidth
    height: 64
    leftPadding: 16
    rightPadding: 4
    Accessible.name: ShownText.line(name) + ", " + countLine
    Accessible.role: Accessible.ListItem
    Accessible.onPressAction: clicked()
    onClicked: tapped(name)
    // The list is one Tab stop; its current row has the focus (KeyList),
    // and Delete deletes the list where the dustbin shows.
    focusPolicy: Qt.NoFocus
    function removeByKey() {
        if (deletable)
            deleteRequested(name)
    }

    contentItem: RowLayout {
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            PlainLabel {
                Layout.fillWidth: true
                text: ShownText.line(row.name)
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.textSize
            }
            PlainLabel {
                Layout.fillWidth: true
                text: row.countLine
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.textSize * 0.9
                color: Theme.contentOnSurfaceVariant
            }
        }
        DeleteButton {
            visible: row.deletable
            focusPolicy: Qt.NoFocus
            what: row.name
            onClicked: row.deleteRequested(row.name)
        }
    }
}
