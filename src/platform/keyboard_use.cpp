#include "keyboard_use.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace halvane {

KeyboardUse::KeyboardUse(QObject *parent)
    : QObject(parent)
{
    // Every event of the program passes here first; the filter only reads
    // an event's type (and a key press's key) and lets it through.
    QCoreApplication::instance()->installEventFilter(this);
}

void KeyboardUse::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
}

bool KeyboardUse::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Menu:
        case Qt::Key_F10:
            setActive(true);
            break;
        default:
            break;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        setActive(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace halvane
