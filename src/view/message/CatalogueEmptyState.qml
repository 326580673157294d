// Stands in for a list that is empty because the catalogue is still being
// fetched (a busy mark and a line saying so) or because fetching it failed
// (a line saying so and a button to try again). Shows nothing otherwise.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Halvane.Core
import Halvane

Item {
    id: state
    // The list it stands in for shows nothing, and not because of a filter.
    property bool listEmpty: false
    readonly property QtObject load: Services.catalogueLoad
    readonly property bool loading: load !== null && load.loading
    readonly property bool failed: load !== null && !load.loading && load.failed
    visible: listEmpty && (loading || failed)

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 16
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: state.loading
            running: state.visible && state.loading
            Accessible.name: S.catalogueLoading
        }
        PlainLabel {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: state.loading ? S.catalogueLoading : S.catalogueFailed
            font.pixelSize: Theme.textSize
            color: Theme.contentOnSurfaceVariant
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            visible: state.failed
            text: S.tryAgain
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: state.load.retry()
        }
    }
}
