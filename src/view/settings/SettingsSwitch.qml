// A settings row with a switch at its end and an optional grey subtitle on
// one line: a switch control as wide as the row, so assistive technology
// sees a switch with its state. It shows `isOn`, which the screen binds to the
// state in force; a flip by tap, Space or the accessibility toggle only emits
// activated() and shows `isOn` again: the screen decides what follows.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Layouts
import Halvane

Switch {
    id: row
    property string subtitle: ""
    // The state in force.
    property bool isOn: false
    signal activated()

    Layout.fillWidth: true
    implicitHeight: subtitle === "" ? 56 : 72
    leftPadding: 16
    rightPadding: 16
    topPadding: 0
    bottomPadding: 0
    spacing: 12
    checked: isOn
    // Also the accessibility toggle, which flips `checked` without toggled().
    onCheckedChanged: {
        if (checked === isOn)
            return
        checked = Qt.binding(() => row.isOn)
        activated()
    }

    Accessible.name: text
    Accessible.description: subtitle
    Accessible.onPressAction: toggle()

    indicator: SwitchIndicator {
        x: row.width - width - row.rightPadding
        y: (row.height - height) / 2
        control: row
    }

    contentItem: SettingsRowText {
        title: row.text
        subtitle: row.subtitle
        rightPadding: row.indicator.width + row.spacing
    }

    background: Rectangle {
        color: "transparent"
        Ripple {
            width: parent.width
            height: parent.height
            clip: visible
            pressed: row.pressed
            anchor: row
            active: row.enabled && (row.down || row.hovered)
            color: row.Material.rippleColor
        }
    }
}
