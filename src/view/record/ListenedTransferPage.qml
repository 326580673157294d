// The listening-history settings ("/listenedTransfer"): the auto-mark
// switch, the reset of the listening record, the upload under a
// verification code and the download by one, and how to move the record.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "listenedTransferPage"
    title: S.LHSettings

    ListenedTransfer {
        id: screen
        settings: Services.settings
        library: Services.library
        contentServer: Services.contentServer
        onCopyRequested: text => Clipboard.setText(text)
        onNotice: key => noticeBar.show(S[key])
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            y: 8
            width: flick.width - 32
            spacing: 8

            // Auto-mark: the row and the switch do the same.
            ItemDelegate {
                id: autoMarkRow
                objectName: "autoMarkRow"
                // A Tab stop (an item delegate is none by default).
                focusPolicy: Qt.StrongFocus
                Layout.fillWidth: true
                Layout.leftMargin: -16
                Layout.rightMargin: -16
                leftPadding: 16
                rightPadding: 16
                Accessible.name: S.AutoMark
                Accessible.description: S.MarkCompleted
                Accessible.onPressAction: clicked()
                onClicked: screen.switchListenedSetting()
                contentItem: RowLayout {
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        PlainLabel {
                            Layout.fillWidth: true
                            text: S.AutoMark
                            font.pixelSize: Theme.textSize
                            wrapMode: Text.Wrap
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            PlainLabel {
                                Layout.maximumWidth: autoMarkRow.availableWidth - autoMarkSwitch.width - 40
                                text: S.MarkCompleted
                                font.pixelSize: 12
                                color: Theme.outline
                                wrapMode: Text.Wrap
                            }
                            SymbolIcon {
                                name: "note"
                                size: 12
                                color: Theme.outline
                            }
                            Item { Layout.fillWidth: true }
                        }
                    }
                    Switch {
                        id: autoMarkSwitch
                        objectName: "autoMarkSwitch"
                        checked: screen.autoMark
                        Accessible.name: S.AutoMark
                        // Also the accessibility Toggle, which flips `checked`
                        // without toggled(): the switch then shows the stored
                        // value again until the write has changed it.
                        onCheckedChanged: {
                            if (checked === screen.autoMark)
                                return
                            screen.switchListenedSetting()
                            checked = Qt.binding(() => screen.autoMark)
                        }
                    }
                }
            }

            ItemDelegate {
                id: resetRow
                objectName: "resetRow"
                // A Tab stop (an item delegate is none by default).
                focusPolicy: Qt.StrongFocus
                Layout.fillWidth: true
                Layout.leftMargin: -16
                Layout.rightMargin: -16
                leftPadding: 16
                rightPadding: 16
                Accessible.name: S.ResetRecord
                Accessible.onPressAction: clicked()
                onClicked: resetDialog.open()
                contentItem: RowLayout {
                    PlainLabel {
                        Layout.fillWidth: true
                        text: S.ResetRecord
                        font.pixelSize: Theme.textSize
                        wrapMode: Text.Wrap
                    }
                    SymbolIcon {
                        name: "refresh"
                        size: 20
                        color: Theme.contentOnSurfaceVariant
                    }
                }
            }

            PlainLabel {
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: S.TransferRecord
                font.pixelSize: 14
                font.bold: true
                color: Theme.primary
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            // Upload: the button, then the code with its copy button.
            Pane {
                Layout.fillWidth: true
                Material.elevation: 1
                Material.background: Theme.surfaceContainerLow
                padding: 12
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8
                    Button {
                        objectName: "uploadButton"
                        Layout.fillWidth: true
                        text: S.UploadData
                        Material.background: Theme.primary
                        Material.foreground: Theme.contentOnPrimary
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onClicked: screen.sendListened()
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        height: 1
                        color: Theme.outlineVariant
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        TextEdit {
                            textFormat: Text.PlainText
                            id: codeText
                            objectName: "codeText"
                            Layout.fillWidth: true
                            text: screen.code
                            readOnly: true
                            selectByMouse: true
                            persistentSelection: true
                            wrapMode: TextEdit.WrapAnywhere
                            font.pixelSize: 20
                            font.family: "monospace"
                            color: Theme.contentOnSurface
                            selectionColor: Theme.primaryContainer
                            selectedTextColor: Theme.contentOnPrimaryContainer
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Accessible.description: S.VCode
                            // A long press selects the whole code and offers to
                            // copy it; a right click offers to copy the selection.
                            TapHandler {
                                id: codePress
                                onLongPressed: {
                                    codeText.selectAll()
                                    codeMenu.popup(codeText, codePress.point.position)
                                }
                            }
                            TapHandler {
                                id: codeRightClick
                                acceptedButtons: Qt.RightButton
                                onTapped: codeMenu.popup(codeText, codeRightClick.point.position)
                            }
                            AppMenu {
                                id: codeMenu
                                objectName: "codeMenu"
                                MenuItem {
                                    objectName: "codeCopy"
                                    text: S.copy
                                    enabled: codeText.text !== ""
                                    Accessible.name: text
                                    Accessible.onPressAction: triggered()
                                    // The part selected, or the whole code.
                                    onTriggered: {
                                        const part = codeText.selectedText
                                        Clipboard.setText(part !== "" ? part : codeText.text)
                                        noticeBar.show(S.CopySuccess)
                                    }
                                }
                            }
                        }
                        ToolButton {
                            objectName: "copyButton"
                            Accessible.name: S.CopyCode
                            Accessible.onPressAction: clicked()
                            onClicked: screen.copyText()
                            contentItem: Item {
                                implicitWidth: 24
                                implicitHeight: 24
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    name: "copy"
                                    size: 20
                                    color: Theme.primary
                                }
                            }
                            ToolTip.visible: hovered
                            ToolTip.text: S.CopyCode
                        }
                    }
                }
            }

            // Download: the code typed in, then the button.
            Pane {
                Layout.fillWidth: true
                Material.elevation: 1
                Material.background: Theme.surfaceContainerLow
                padding: 12
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8
                    PlainLabel {
                        text: S.VCode
                        font.pixelSize: 12
                        color: codeEntry.activeFocus ? Theme.primary : Theme.contentOnSurfaceVariant
                    }
                    TextField {
                        id: codeEntry
                        objectName: "codeEntry"
                        Layout.fillWidth: true
                        text: screen.codeEntry
                        onTextChanged: screen.codeEntry = text
                        placeholderText: S.EnterCode
                        leftPadding: 40
                        rightPadding: 12
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhPreferUppercase
                        Accessible.name: S.VCode
                        Accessible.description: S.EnterCode
                        background: Rectangle {
                            implicitHeight: 48
                            radius: 12
                            color: "transparent"
                            border.width: codeEntry.activeFocus ? 2 : 1
                            border.color: codeEntry.activeFocus ? Theme.primary : Theme.outline
                        }
                        SymbolIcon {
                            name: "lock"
                            size: 18
                            color: Theme.contentOnSurfaceVariant
                            anchors.left: parent.left
                            anchors.leftMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        onAccepted: screen.downloadListened()
                    }
                    Button {
                        objectName: "downloadButton"
                        Layout.fillWidth: true
                        text: S.DData
                        Material.background: Theme.primary
                        Material.foreground: Theme.contentOnPrimary
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onClicked: screen.downloadListened()
                    }
                }
            }

            // How to move the record to another device.
            Pane {
                Layout.fillWidth: true
                Material.elevation: 1
                Material.background: Theme.surfaceContainerLow
                padding: 12
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 4
                    PlainLabel {
                        Layout.fillWidth: true
                        text: S.Instructions
                        font.bold: true
                        wrapMode: Text.Wrap
                    }
                    PlainLabel {
                        Layout.fillWidth: true
                        text: S.TapButton
                        wrapMode: Text.Wrap
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 4
                        PlainLabel {
                            id: longPressLine
                            text: S.LPButton
                            wrapMode: Text.Wrap
                            // Its one-line width, measured apart: a wrapping
                            // text's own implicit width follows its width.
                            width: Math.min(Math.ceil(longPressMetrics.advanceWidth), parent.width)
                            TextMetrics {
                                id: longPressMetrics
                                font: longPressLine.font
                                text: longPressLine.text
                            }
                        }
                        SymbolIcon {
                            name: "copy"
                            size: 14
                            color: Theme.primary
                            y: 2
                        }
                        PlainLabel {
                            text: S.CopyCode
                            color: Theme.primary
                            wrapMode: Text.Wrap
                            width: Math.min(implicitWidth, parent.width)
                        }
                    }
                    PlainLabel {
                        Layout.fillWidth: true
                        text: S.OnButton
                        wrapMode: Text.Wrap
                    }
                    PlainLabel {
                        Layout.fillWidth: true
                        text: S.UploadMinutes
                        wrapMode: Text.Wrap
                    }
                    PlainLabel {
                        Layout.fillWidth: true
                        text: S.UDaily
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }

    ModalDialog {
        id: resetDialog
        objectName: "resetDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        modal: true
        title: S.Notice
        PlainLabel {
            width: parent.width
            text: S.AreReset
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "resetCancel"
                text: S.Cancel
                flat: true
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: resetDialog.close()
            }
            Button {
                objectName: "resetConfirm"
                text: S.Confirm
                flat: true
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: {
                    screen.resetRecord()
                    resetDialog.close()
                }
            }
        }
    }

    // The screen's notices; they go with it.
    NoticeBar {
        id: noticeBar
    }
}
