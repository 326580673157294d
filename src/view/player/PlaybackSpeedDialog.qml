// The playback speed, 0.5× to 3.0× in steps of 0.1: a slider between a
// slower and a faster button, and a way back to normal speed. Every change
// applies at once; PlaybackSpeed keeps it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane
import Halvane.Core

ModalDialog {
    id: dialog
    objectName: "playbackSpeedDialog"
    readonly property var speed: ListeningAids.speed
    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: parent ? Math.min(parent.width - 48, 360) : 320
    modal: true
    focus: true
    title: S.playbackSpeed
    onOpened: slider.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 12
        PlainLabel {
            objectName: "speedValue"
            Layout.alignment: Qt.AlignHCenter
            text: dialog.speed.speed.toFixed(1) + "×"
            font.pixelSize: 28
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            ToolButton {
                objectName: "slowerButton"
                text: "−"
                font.pixelSize: 24
                enabled: dialog.speed.speed > dialog.speed.minimum + 0.001
                Accessible.name: S.slower
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                onClicked: dialog.speed.slower()
            }
            Slider {
                id: slider
                objectName: "speedSlider"
                Layout.fillWidth: true
                from: dialog.speed.minimum
                to: dialog.speed.maximum
                stepSize: dialog.speed.step
                snapMode: Slider.SnapAlways
                value: dialog.speed.speed
                onMoved: dialog.speed.setSpeed(value)
                Accessible.name: S.playbackSpeed
                Accessible.description: dialog.speed.speed.toFixed(1) + "×"
                Accessible.onIncreaseAction: dialog.speed.faster()
                Accessible.onDecreaseAction: dialog.speed.slower()
            }
            ToolButton {
                objectName: "fasterButton"
                text: "+"
                font.pixelSize: 24
                enabled: dialog.speed.speed < dialog.speed.maximum - 0.001
                Accessible.name: S.faster
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                onClicked: dialog.speed.faster()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "normalSpeedButton"
                flat: true
                text: S.normalSpeed
                font.capitalization: Font.MixedCase
                enabled: Math.abs(dialog.speed.speed - 1.0) > 0.001
                Accessible.name: text
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                onClicked: dialog.speed.setSpeed(1.0)
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "closeSpeedButton"
                flat: true
                text: S.close
                font.capitalization: Font.MixedCase
                Accessible.name: text
                Accessible.role: Accessible.Button
                Accessible.onPressAction: clicked()
                onClicked: dialog.close()
            }
        }
    }
}
