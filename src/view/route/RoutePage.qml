// What every page opened by a location is given, and its title bar: the back
// arrow and the page's title. shownAgain() tells a page that it is the top
// one again after a page over it has closed, so that it can read again what
// that page may have changed.
import QtQuick
import QtQuick.Controls
import Halvane.Core
import Halvane

Page {
    id: page
    property string location
    property string routeName
    property string routePath
    property var params: ({})
    property QtObject navigator

    signal shownAgain()
    property bool covered: false
    StackView.onDeactivated: covered = true
    StackView.onActivated: {
        if (covered) {
            covered = false
            shownAgain()
        }
    }

    header: ScreenHeader {
        title: page.title
        onBackRequested: if (page.navigator) page.navigator.pop()
    }
}
