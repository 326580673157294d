import QtQuick

// The Play tab.
Item {}
