// The sort and filter drop-down of a message list: flat, its hint and
// entries at 0.8 of the text size, its list in a popup with rounded corners
// as wide as its widest entry. Shows `hint` until a choice is made, then the
// chosen entry; `chosen(code)` reports a choice.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Halvane.Core
import Halvane

ComboBox {
    id: sortMenu
    // The entries' texts and their codes, in the order shown.
    property var texts: []
    property var codes: []
    property string hint: ""
    // The code last chosen; empty shows the hint.
    property string choice: ""
    property int textAlignment: Text.AlignLeft
    signal chosen(string code)

    flat: true
    model: texts
    font.pixelSize: Math.round(Theme.textSize * 0.8)
    displayText: {
        const at = codes.indexOf(choice)
        return at < 0 ? hint : texts[at]
    }
    currentIndex: codes.indexOf(choice)
    onActivated: index => chosen(codes[index])

    FontMetrics {
        id: metrics
        font: sortMenu.font
    }
    // Wide enough for the hint and every entry, whatever the language.
    readonly property real widestText: {
        let widest = metrics.advanceWidth(hint)
        for (const text of texts)
            widest = Math.max(widest, metrics.advanceWidth(text))
        return Math.ceil(widest)
    }
    implicitContentWidthPolicy: ComboBox.ContentItemImplicitWidth
    implicitWidth: widestText + leftPadding + rightPadding + (indicator ? indicator.width : 0) + 8

    Accessible.name: displayText
    Accessible.role: Accessible.ComboBox
    // Open unless fully open: a press while the list fades out brings it back.
    // The menu takes the keyboard as a click gives it, so Escape and the
    // arrow keys work on a list the accessibility press opened.
    function togglePopup() {
        if (popup.opened) {
            popup.close()
        } else {
            forceActiveFocus(Qt.OtherFocusReason)
            popup.open()
        }
    }
    Accessible.onPressAction: togglePopup()

    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: 8
        text: sortMenu.displayText
        font: sortMenu.font
        color: Material.foreground
        horizontalAlignment: sortMenu.textAlignment
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideNone
    }

    delegate: MenuItem {
        id: entry
        required property int index
        required property string modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        text: modelData
        font: sortMenu.font
        highlighted: sortMenu.highlightedIndex === index
        Accessible.name: text
        Accessible.onPressAction: clicked()
        contentItem: Text {
            textFormat: Text.PlainText
            text: entry.text
            font: entry.font
            color: Material.foreground
            horizontalAlignment: sortMenu.textAlignment
            verticalAlignment: Text.AlignVCenter
        }
    }

    popup: Popup {
        y: sortMenu.height
        // Both menus sit at the right edge: the list opens leftwards.
        x: sortMenu.width - width
        width: Math.max(sortMenu.width, sortMenu.widestText + 48)
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        padding: 0
        topPadding: 8
        bottomPadding: 8
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: sortMenu.delegateModel
            currentIndex: sortMenu.highlightedIndex
            interactive: false
        }
        background: Rectangle {
            radius: 10
            color: Theme.surfaceContainer
            border.width: 0.5
            border.color: Theme.outlineVariant
        }
    }
}
