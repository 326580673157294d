// The sleep timer: off, 5, 15, 30, 45 or 60 minutes, or the end of the
// current message. Choosing one starts it (and cancels the one that ran)
// and closes the dialog; SleepTimer does the rest.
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
