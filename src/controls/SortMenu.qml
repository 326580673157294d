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
    id: menu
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
    font.pixelSize: Theme.textSize * 0.8
    displayText: {
        const at = codes.indexOf(choice)
        return at < 0 ? hint : texts[at]
    }
    currentIndex: codes.indexOf(choice)
    onActivated: index => chosen(codes[index])

    FontMetrics {
        id: metrics
        font: menu.font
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
    Accessible.onPressAction: popup.visible ? popup.close() : popup.open()

    contentItem: Text {
        leftPadding: 8
        text: menu.displayText
        font: menu.font
        color: Material.foreground
        horizontalAlignment: menu.textAlignment
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideNone
    }

    delegate: MenuItem {
        required property int index
        required property string modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        text: modelData
        font: menu.font
        highlighted: menu.highlightedIndex === index
        Accessible.name: text
        Accessible.onPressAction: clicked()
        contentItem: Text {
            text: parent.text
            font: parent.font
            color: Material.foreground
            horizontalAlignment: menu.textAlignment
            verticalAlignment: Text.AlignVCenter
        }
    }

    popup: Popup {
        y: menu.height
        // Both menus sit at the right edge: the list opens leftwards.
        x: menu.width - width
        width: Math.max(menu.width, menu.widestText + 48)
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        padding: 0
        topPadding: 8
        bottomPadding: 8
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: menu.delegateModel
            currentIndex: menu.highlightedIndex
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
