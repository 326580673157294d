// Whether the user is working with the keyboard: on from a key that moves
// the focus or the current row (Tab, the arrows, Home, End, the page keys,
// the Menu key), off from a press of the mouse or a touch. The focus ring
// shows only while it is on, as a browser's :focus-visible does: a click
// leaves no ring behind, a Tab shows where the focus went.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class KeyboardUse : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    explicit KeyboardUse(QObject *parent = nullptr);
    bool active() const { return m_active; }
    void setActive(bool active);

signals:
    void activeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_active = false;
};

} // namespace halvane
