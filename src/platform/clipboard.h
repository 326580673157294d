// The system clipboard as QML sees it: `Clipboard.setText(text)` puts plain
// text there. The only piece of the clipboard the program uses; kept apart
// so that the screens' state classes stay free of the GUI.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class Clipboard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void setText(const QString &text);
    Q_INVOKABLE QString text() const;
};

} // namespace halvane
