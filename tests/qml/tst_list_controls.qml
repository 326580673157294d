import QtQuick
import QtQuick.Controls
import QtTest
import Halvane
import Halvane.Core

// The shared parts of the message lists take their sizes and colours from
// the theme.
Item {
    id: window
    width: 400
    height: 600

    Component {
        id: indicatorComponent
        PlayingIndicator {}
    }
    Component {
        id: menuComponent
        SortMenu { texts: ["Des Order", "Asc Order"]; codes: ["a", "b"]; hint: "Des Order" }
    }
    Component {
        id: emptyStateComponent
        CatalogueEmptyState { width: 400; height: 600 }
    }

    TestCase {
        name: "ListControls"
        when: windowShown

        function test_playingIndicatorInThePrimaryColour() {
            const indicator = createTemporaryObject(indicatorComponent, window)
            verify(Qt.colorEqual(indicator.color, Theme.primary), "colour " + indicator.color)
        }

        function test_sortMenuAtFourFifthsOfTheTextSize() {
            const menu = createTemporaryObject(menuComponent, window)
            // Pixel sizes are whole numbers: 0.8 of 16 is drawn at 13.
            compare(menu.font.pixelSize, Math.round(Theme.textSize * 0.8))
            verify(Qt.colorEqual(menu.popup.background.color, Theme.surfaceContainer))
        }

        function test_emptyStateLineAtTheTextSize() {
            const state = createTemporaryObject(emptyStateComponent, window)
            const line = state.children[0].children[1]
            verify(line instanceof Label)
            compare(line.font.pixelSize, Theme.textSize)
            verify(Qt.colorEqual(line.color, Theme.contentOnSurfaceVariant))
        }
    }
}
