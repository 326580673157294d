// What every page opened by a location is given, and its title bar: the back
// arrow and the page's title.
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

    header: ScreenHeader {
        title: page.title
        onBackRequested: if (page.navigator) page.navigator.pop()
    }
}
