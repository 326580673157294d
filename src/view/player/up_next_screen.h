// The "Up next" screen's own state: the queue in play order (QueueListModel)
// and what the listener does with it. Every change is a request to the player
// state, the way the player's buttons ask: the queue has one owner, the audio
// handler, and the list follows what it publishes.
#pragma once

#include "audio_helpers/page_manager.h"
#include "view/player/queue_list_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class UpNextScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::PageManager *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(halvane::QueueListModel *model READ model CONSTANT)
    // Whether anything comes after the playing entry ("Clear upcoming").
    Q_PROPERTY(bool hasUpcoming READ hasUpcoming NOTIFY hasUpcomingChanged)
public:
    explicit UpNextScreen(QObject *parent = nullptr);

    PageManager *player() const { return m_player; }
    void setPlayer(PageManager *player);
    QueueListModel *model() { return &m_model; }
    bool hasUpcoming() const;

    // Rows are queue positions. Each asks and returns at once.
    Q_INVOKABLE void play(int row);
    Q_INVOKABLE void move(int from, int to);
    Q_INVOKABLE void moveUp(int row) { move(row, row - 1); }
    Q_INVOKABLE void moveDown(int row) { move(row, row + 1); }
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void clearUpcoming();
    // "m:ss" or "h:mm:ss" of a length in ms; empty while it is not known.
    Q_INVOKABLE static QString lengthText(qint64 ms);

Q_SIGNALS:
    void playerChanged();
    void hasUpcomingChanged();

private:
    bool valid(int row) const { return m_player && row >= 0 && row < m_model.count(); }

    QPointer<PageManager> m_player;
    QueueListModel m_model;
};

} // namespace halvane
