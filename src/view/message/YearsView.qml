import QtQuick

// The Years tab.
Item {}
