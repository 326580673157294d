// The transcript settings ("/audiobook"): highlighting of the playing line
// and the alignment of the lines. Each change shows once it is stored; the
// transcript view takes both the next time it loads. Below them, whether a
// message starts again where it stopped, and whether the transcripts are
// indexed for the search (off deletes the index).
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
        userSettings: Services.userSettings
    }

    ColumnLayout {
        x: 16
        y: 8
        width: page.width - 32
        spacing: 8
        SettingsGroup {
            SettingsSwitch {
                objectName: "highlight"
                text: S.SHighlight
                subtitle: S.SMismatch
                isOn: screen.highlight
                onActivated: screen.switchHighlight()
            }
        }
        PlainLabel {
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
                    RadioButton {
                        id: cell
                        required property string modelData
                        objectName: "align_" + screen.optionLabel(modelData)
                        readonly property bool chosen: screen.alignment === modelData
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: 80
                        text: screen.optionLabel(modelData)
                        checked: chosen
                        checkable: false
                        autoExclusive: false
                        onClicked: screen.changLyricAlign(modelData)
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        Accessible.onToggleAction: clicked()
                        // The mark above its label, both centred in the cell.
                        indicator: RadioMark {
                            x: (cell.width - width) / 2
                            y: 18
                            checked: cell.chosen
                        }
                        contentItem: PlainLabel {
                            topPadding: 46
                            horizontalAlignment: Text.AlignHCenter
                            text: cell.text
                            font.pixelSize: Theme.textSize
                            color: Theme.contentOnSurface
                        }
                    }
                }
            }
        }
        SettingsGroup {
            Layout.topMargin: 8
            SettingsSwitch {
                objectName: "resume"
                text: S.resumePlayback
                subtitle: S.resumeHint
                isOn: screen.resume
                onActivated: screen.switchResume()
            }
            SettingsSwitch {
                objectName: "transcriptSearch"
                text: S.searchInsideTranscripts
                subtitle: S.searchInsideTranscriptsHint
                isOn: screen.transcriptSearch
                onActivated: screen.switchTranscriptSearch()
            }
        }
    }
}
