import QtQuick

// The search page, laid over the home page.
Item {
    signal closeRequested()
}
