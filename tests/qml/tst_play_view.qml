import QtQuick
import QtTest
import Halvane
import Halvane.Core

Item {
    id: root
    width: 400
    height: 600

    Component {
        id: viewComponent
        PlayView { anchors.fill: parent }
    }

    TestCase {
        name: "PlayView"
        when: windowShown

        function test_starButtonAndCounts() {
            const view = createTemporaryObject(viewComponent, root)
            verify(view)
            const star = findChild(view, "playButton")
            verify(star)
            compare(star.text, S.clickToPlay)
            compare(star.Accessible.name, S.clickToPlay)
            compare(star.height, 100)
            compare(star.width, star.contentItem.implicitWidth + 100)

            // Nothing counted in this database: 0 of 0 and a full bar.
            compare(findChild(view, "listenedLine").text, S.listened + " 0/0")
            compare(findChild(view, "listenedBar").value, 1)

            // The star is painted: filled above its label, open at the corners
            // of its box, where the card shows.
            waitForRendering(view)
            const image = grabImage(view)
            const top = star.mapToItem(view, star.width / 2, star.height * 0.2)
            const corner = star.mapToItem(view, 2, 2)
            const middle = image.pixel(top.x, top.y)
            const outside = image.pixel(corner.x, corner.y)
            verify(Qt.colorEqual(middle, Theme.surfaceContainerLowest), "middle " + middle)
            verify(!Qt.colorEqual(outside, middle), "corner " + outside)
        }
    }
}
