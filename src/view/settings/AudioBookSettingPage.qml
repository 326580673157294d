// The transcript settings ("/audiobook"): highlighting of the playing line
// and the alignment of the lines. Each change shows once it is stored; the
// transcript view takes both the next time it loads.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "audioBookSettingPage"
    title: S.audiobook
    background: Rectangle { color: Theme.surface }

    AudioBookSetting {
        id: screen
        settings: Services.settings
    }

    ColumnLayout {
        x: 16
        y: 8
        width: page.width - 32
        spacing: 8
        SettingsGroup {
            SettingsChoice {
                objectName: "highlight"
                text: S.SHighlight
                subtitle: S.SMismatch
                mark: "switch"
                checked: screen.highlight
                onActivated: screen.switchHighlight()
            }
        }
        Label {
            Layout.leftMargin: 16
            Layout.topMargin: 8
            text: S.TAlignment
            font.pixelSize: Math.round(Theme.textSize * 0.875)
            color: Theme.contentOnSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        SettingsGroup {
            RowLayout {
                Layout.fillWidth: true
                spacing: 0
                Repeater {
                    model: screen.alignmentOptions
                    ItemDelegate {
                        id: cell
                        required property string modelData
                        objectName: "align_" + screen.optionLabel(modelData)
                        readonly property bool chosen: screen.alignment === modelData
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: 80
                        text: screen.optionLabel(modelData)
                        onClicked: screen.changLyricAlign(modelData)
                        Accessible.name: text
                        Accessible.role: Accessible.RadioButton
                        Accessible.checkable: true
                        Accessible.checked: chosen
                        Accessible.onPressAction: clicked()
                        contentItem: ColumnLayout {
                            spacing: 8
                            RadioMark {
                                Layout.alignment: Qt.AlignHCenter
                                checked: cell.chosen
                            }
                            Label {
                                Layout.alignment: Qt.AlignHCenter
                                text: cell.text
                                font.pixelSize: Theme.textSize
                                color: Theme.contentOnSurface
                            }
                        }
                    }
                }
            }
        }
    }
}
