// The audio source ("/sourceSelection"): Chinese standard, Chinese HD or the
// English original. A choice is stored, then the catalogue of that source
// loads in the background; the new row is marked at once.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvane.Core
import Halvane

RoutePage {
    id: page
    objectName: "sourceSelectionPage"
    title: S.source
    background: Rectangle { color: Theme.surface }

    SourceSelection {
        id: screen
        settings: Services.settings
        catalogueLoad: Services.catalogueLoad
    }

    ColumnLayout {
        x: 16
        y: 8
        width: page.width - 32
        spacing: 12
        SettingsGroup {
            Repeater {
                model: [
                    { value: "32k", title: S.CStandard, subtitle: S.SKbps },
                    { value: "128k", title: S.CHD, subtitle: S.HKbps },
                    { value: "32ke", title: S.EOriginal, subtitle: S.SKbpsE }
                ]
                SettingsChoice {
                    required property var modelData
                    required property int index
                    objectName: "source_" + modelData.value
                    text: modelData.title
                    subtitle: modelData.subtitle
                    mark: "radio"
                    checked: screen.selected === modelData.value
                    divider: index < 2
                    onActivated: screen.choose(modelData.value)
                }
            }
        }
        PlainLabel {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: S.TOnly
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(Theme.textSize * 0.875)
            color: Theme.contentOnSurfaceVariant
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
