// The sleep timer: off, 5, 15, 30, 45 or 60 minutes, or the end of the
// current message. Choosing one starts it (and cancels the one that ran)
// and closes the dialog; SleepTimer does the rest. While one runs, the
// dialog says how much is left (and that it stands still while paused).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane
import Halvane.Core

ModalDialog {
    id: dialog
    objectName: "sleepTimerDialog"
    readonly property var timer: ListeningAids.sleepTimer
    // What the running timer has left, as the player shows it.
    property string stateText: ""
    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(0, (parent.height - height) / 2) : 0
    width: parent ? Math.min(parent.width - 48, 360) : 320
    modal: true
    focus: true
    title: S.sleepTimer
    padding: 0
    topPadding: 8
    bottomPadding: 8
    onOpened: choices.itemAt(0).forceActiveFocus()

    function label(choice) {
        return choice === 0 ? S.sleepOff : choice < 0 ? S.endOfMessage : choice + " " + S.minutes
    }

    contentItem: ColumnLayout {
        spacing: 0
        PlainLabel {
            objectName: "sleepState"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 8
            visible: dialog.timer.active && dialog.stateText !== ""
            text: dialog.stateText
            color: Theme.contentOnSurfaceVariant
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Repeater {
            id: choices
            model: dialog.timer.choices
            SettingsChoice {
                required property int modelData
                objectName: "sleep_" + (modelData < 0 ? "end" : modelData)
                mark: "radio"
                text: dialog.label(modelData)
                checked: dialog.timer.choice === modelData
                onActivated: {
                    dialog.timer.choose(modelData)
                    dialog.close()
                }
            }
        }
    }
}
