// "Download all" of a list screen's header: keeps every message of `model`
// that is not kept or asked for yet, asking first when that is many
// messages or much space. The queue says when the whole list has ended.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvane.Core
import Halvane

ToolButton {
    id: button
    objectName: "downloadAllButton"
    property alias model: whole.model
    enabled: !whole.busy && model !== null && model.count > 0
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    Accessible.name: S.downloadAll
    Accessible.role: Accessible.Button
    Accessible.onPressAction: clicked()
    ToolTip.text: S.downloadAll
    ToolTip.visible: hovered
    contentItem: Item {
        SymbolIcon { anchors.centerIn: parent; name: "download"; size: 22; color: Material.foreground }
    }
    onClicked: whole.start()

    WholeListDownload {
        id: whole
        downloads: Downloads
        onAskFirst: confirmAll.open()
        onNothingToDo: notice.show(S.allKept)
    }

    NoticeBar { id: notice; objectName: "downloadAllNotice" }

    ModalDialog {
        id: confirmAll
        objectName: "confirmDownloadAll"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 320, 360)
        title: S.downloadAll
        font.capitalization: Font.MixedCase
        Material.background: Theme.surfaceContainerHigh

        PlainLabel {
            width: parent.width
            text: S.downloadAllAsk.arg(whole.count).arg(whole.sizeText)
            wrapMode: Text.Wrap
            font.pixelSize: Theme.textSize
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        footer: DialogButtonBox {
            Button {
                objectName: "cancelDownloadAll"
                text: S.Cancel
                flat: true
                Accessible.name: text
                Accessible.onPressAction: clicked()
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmDownloadAllButton"
                text: S.Confirm
                flat: true
                Accessible.name: text
                Accessible.onPressAction: clicked()
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: whole.confirm()
    }
}
