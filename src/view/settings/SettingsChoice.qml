// One row of a settings screen that shows a state at its end: a check mark
// ("check"), a radio mark ("radio") or a switch ("switch"), with an optional
// grey subtitle on one line. A tap, Space or the accessibility press emits
// activated(); the row never changes its own mark: it shows `checked`, which
// the screen binds to the state in force.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane

ItemDelegate {
    id: row
    property string subtitle: ""
    // "check", "radio" or "switch".
    property string mark: "check"
    property bool divider: false
    signal activated()

    Layout.fillWidth: true
    implicitHeight: subtitle === "" ? 56 : 72
    leftPadding: 16
    rightPadding: 16
    checkable: false
    onClicked: activated()

    Accessible.name: text
    Accessible.description: subtitle
    Accessible.role: mark === "switch" ? Accessible.CheckBox : Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: activated()
    Accessible.onToggleAction: activated()

    contentItem: RowLayout {
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.text
                elide: Text.ElideRight
                font.pixelSize: Theme.textSize
                color: Theme.contentOnSurface
            }
            Label {
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                maximumLineCount: 1
                elide: Text.ElideRight
                font.pixelSize: Math.round(Theme.textSize * 0.8)
                color: Theme.contentOnSurfaceVariant
            }
        }
        // The check mark: a tick while checked, room for it otherwise.
        Item {
            visible: row.mark === "check"
            implicitWidth: 24
            implicitHeight: 24
            SymbolIcon {
                anchors.centerIn: parent
                visible: row.checked
                name: "check"
                size: 24
                color: Theme.primary
            }
        }
        RadioMark {
            visible: row.mark === "radio"
            checked: row.checked
        }
        Switch {
            objectName: "settingSwitch"
            visible: row.mark === "switch"
            checked: row.checked
            // It shows the state; the row decides what a flip does.
            checkable: false
            focusPolicy: Qt.NoFocus
            padding: 0
            Accessible.ignored: true
            onClicked: row.activated()
        }
    }

    Hairline {
        visible: row.divider
        inset: 16
    }
}
