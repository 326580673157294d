// Text from outside as the views lay it out: one line of a list row, a
// title bar or the player is cut to a length that any window can show, so
// that a title of a megabyte costs no more to draw than a short one.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class ShownText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int lineLength READ lineLength CONSTANT)
public:
    using QObject::QObject;

    // More characters than the widest window shows on one line.
    static constexpr int maximumLineLength = 300;
    static int lineLength() { return maximumLineLength; }

    // `text` up to `maximum` characters; a longer text is cut there (never
    // between the two halves of a character) and ends with "…".
    static QString cut(const QString &text, qsizetype maximum);
    // One line as a view lays it out: cut to maximumLineLength.
    Q_INVOKABLE static QString line(const QString &text) { return cut(text, maximumLineLength); }
};

} // namespace halvane
