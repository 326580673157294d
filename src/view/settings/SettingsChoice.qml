// One row of a settings screen that offers one choice among others: a check
// mark ("check") or a radio mark ("radio") at its end while it is the choice
// in force, with an optional grey subtitle on one line. A tap, Space or the
// accessibility press emits activated(); the row never marks itself: it
// shows `checked`, which the screen binds to the state in force.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane

RadioDelegate {
    id: row
    property string subtitle: ""
    // "check" or "radio".
    property string mark: "check"
    property bool divider: false
    signal activated()

    Layout.fillWidth: true
    implicitHeight: subtitle === "" ? 56 : 72
    leftPadding: 16
    rightPadding: 16
    checkable: false
    autoExclusive: false
    onClicked: activated()
    // A Tab stop (a radio delegate is none by default); Return chooses as Space does.
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()

    Accessible.name: text
    Accessible.description: subtitle
    Accessible.onPressAction: activated()
    Accessible.onToggleAction: activated()

    contentItem: SettingsRowText {
        title: row.text
        subtitle: row.subtitle
        rightPadding: row.indicator.width + row.spacing
    }

    indicator: Item {
        x: row.width - width - row.rightPadding
        y: (row.height - height) / 2
        implicitWidth: 24
        implicitHeight: 24
        SymbolIcon {
            anchors.centerIn: parent
            visible: row.mark === "check" && row.checked
            name: "check"
            size: 24
            color: Theme.primary
        }
        RadioMark {
            anchors.centerIn: parent
            visible: row.mark === "radio"
            checked: row.checked
        }
    }

    Hairline {
        visible: row.divider
        inset: 16
    }
}
