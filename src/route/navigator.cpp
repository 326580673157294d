/*
 * Keeps a stack of entries, each a location with its matched route and parameters, and announces
 * every change through pushed or popped followed by currentChanged, so the views can follow. While
 * the player is docked, "/player" locations go to dockedPlayerShown instead of the stack, and
 * player entries left on top are removed. Such a location waits in m_dockedPlayerLocation until it
 * is taken.
 */
#include "route/navigator.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace halvane {

Navigator::Navigator(QObject *parent)
    : QObject(parent)
{
    const auto home = router::match(u"/"_s);
    // pop() never removes this bottom entry, so the current* accessors always have an entry to
    // read.
    m_stack.append(Entry{u"/"_s, home->route, {}, true});
}

namespace {
const QString playerPath = u"/player"_s;
}

void Navigator::push(const QString &location)
{
    // A location that matches no route is still stacked, with found left false, so the view shows
    // the not-found page.
    Entry entry{location, {}, {}, false};
    const auto matched = router::match(location);
    // The docked player is already showing beside the lists.
    if (m_playerDocked && matched && matched->route.path == playerPath) {
        m_dockedPlayerLocation = location;
        emit dockedPlayerShown(location);
        return;
    }
    if (matched) {
        entry.route = matched->route;
        entry.parameters = matched->parameters;
        entry.found = true;
    }
    m_stack.append(entry);
    emit pushed(QVariantMap{{u"location"_s, entry.location},
                            {u"path"_s, entry.route.path},
                            {u"name"_s, entry.route.name},
                            {u"params"_s, entry.parameters},
                            {u"found"_s, entry.found}});
    emit currentChanged();
}

bool Navigator::pop()
{
    if (m_stack.size() <= 1) {
        return false;
    }
    m_stack.removeLast();
    emit popped();
    emit currentChanged();
    if (m_playerDocked) {
        popDockedPlayers();
    }
    return true;
}

void Navigator::setPlayerDocked(bool docked)
{
    if (docked == m_playerDocked) {
        return;
    }
    m_playerDocked = docked;
    emit playerDockedChanged();
    if (docked) {
        popDockedPlayers();
    }
}

bool Navigator::playerOnTop() const
{
    return m_stack.size() > 1 && m_stack.constLast().found && m_stack.constLast().route.path == playerPath;
}

void Navigator::popDockedPlayers()
{
    if (!playerOnTop())
        return;
    const QString shown = m_stack.constLast().location;
    // Several player screens may lie on top in a row. Each removal emits popped, so the StackView
    // drops them one at a time, and the location passed on is the topmost one captured before the
    // loop.
    while (playerOnTop()) {
        m_stack.removeLast();
        emit popped();
        emit currentChanged();
    }
    m_dockedPlayerLocation = shown;
    emit dockedPlayerShown(shown);
}

QString Navigator::takeDockedPlayerLocation()
{
    // Empties the stored location as it returns it, so a second call gives an empty string.
    return std::exchange(m_dockedPlayerLocation, QString());
}

QString Navigator::location(const QString &path, const QVariantMap &parameters) const
{
    return router::location(path, parameters);
}

} // namespace halvane
