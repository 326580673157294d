// The navigation stack as the views see it: screens push a location and pop
// back; the window's StackView follows the pushed and popped signals. The
// bottom entry is the home page "/" and is never popped.
#pragma once

#include "route/router.h"

#include <QList>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class Navigator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int depth READ depth NOTIFY currentChanged)
    Q_PROPERTY(QString currentLocation READ currentLocation NOTIFY currentChanged)
    // The matched route's path ("/year/:yearId"); empty for a location that matches nothing.
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY currentChanged)
    Q_PROPERTY(QString currentName READ currentName NOTIFY currentChanged)
    Q_PROPERTY(QVariantMap currentParams READ currentParams NOTIFY currentChanged)
    Q_PROPERTY(bool currentFound READ currentFound NOTIFY currentChanged)
    // The full player lies beside the lists (the wide window) instead of
    // being a screen of its own: "/player" is then not stacked, and a
    // "/player" left on top of the stack, or uncovered by a pop, is closed.
    Q_PROPERTY(bool playerDocked READ playerDocked WRITE setPlayerDocked NOTIFY playerDockedChanged)
public:
    explicit Navigator(QObject *parent = nullptr);

    int depth() const { return int(m_stack.size()); }
    QString currentLocation() const { return m_stack.constLast().location; }
    QString currentPath() const { return m_stack.constLast().route.path; }
    QString currentName() const { return m_stack.constLast().route.name; }
    QVariantMap currentParams() const { return m_stack.constLast().parameters; }
    bool currentFound() const { return m_stack.constLast().found; }
    bool playerDocked() const { return m_playerDocked; }
    void setPlayerDocked(bool docked);

    // Opens the screen of a location on top of the stack; a location that
    // matches no route opens the "not found" page.
    Q_INVOKABLE void push(const QString &location);
    // Closes the top screen; false at the home page, which stays.
    Q_INVOKABLE bool pop();
    // Builds a location with its parameters escaped: location("/PlaylistDetail/:name", {name: text}).
    Q_INVOKABLE QString location(const QString &path, const QVariantMap &parameters = {}) const;
    Q_INVOKABLE QString escape(const QString &text) const { return router::escapeSegment(text); }
    // The last "/player" location asked of the docked player (or of a player
    // screen that docking closed) that it has not taken yet; taking it
    // forgets it. A docked player made later (the window widened, or opened
    // wide on a location) starts from it.
    Q_INVOKABLE QString takeDockedPlayerLocation();

signals:
    // entry: location, path, name, params, found.
    void pushed(const QVariantMap &entry);
    void popped();
    void currentChanged();
    void playerDockedChanged();
    // A "/player" location asked for while the player is docked, or the
    // player screen that docking closed: the docked player shows what it
    // asks (its tab) and takes it.
    void dockedPlayerShown(const QString &location);

private:
    bool playerOnTop() const;
    void popDockedPlayers();

    struct Entry {
        QString location;
        Route route;
        QVariantMap parameters;
        bool found = false;
    };
    QList<Entry> m_stack;
    bool m_playerDocked = false;
    QString m_dockedPlayerLocation;
};

} // namespace halvane
