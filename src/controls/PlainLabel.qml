// A label whose text is shown as it is, never read as markup: a title or a
// name with tags in it shows the tags and fetches nothing. Every label in
// the program is one of these.
import QtQuick
import QtQuick.Controls

Label {
    textFormat: Text.PlainText
}
