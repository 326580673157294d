/*
 * Connects the QML up-next screen to a PageManager. The model mirrors the manager's published
 * queue, and each action checks its rows against the model before forwarding the request to the
 * manager. hasUpcoming is derived from the model's count and current row, so both of the model's
 * signals re-announce it.
 */
#include "view/player/up_next_screen.h"

namespace halvane {

UpNextScreen::UpNextScreen(QObject *parent)
    : QObject(parent)
{
    connect(&m_model, &QueueListModel::countChanged, this, &UpNextScreen::hasUpcomingChanged);
    connect(&m_model, &QueueListModel::currentRowChanged, this, &UpNextScreen::hasUpcomingChanged);
}

void UpNextScreen::setPlayer(PageManager *player)
{
    if (m_player == player) {
        return;
    }
    m_player = player;
    m_model.setPublisher(player ? &player->published() : nullptr);
    Q_EMIT playerChanged();
    Q_EMIT hasUpcomingChanged();
}

bool UpNextScreen::hasUpcoming() const
{
    // With count 5, playing row 3 gives true; playing row 4 or no playing row gives false.
    return m_model.currentRow() >= 0 && m_model.currentRow() + 1 < m_model.count();
}

void UpNextScreen::play(int row)
{
    if (valid(row)) {
        m_player->playQueueItem(row);
    }
}

void UpNextScreen::move(int from, int to)
{
    // moveUp on row 0 asks for -1 and moveDown on the last row asks for count, so both are dropped
    // here.
    if (valid(from) && valid(to) && from != to) {
        m_player->moveQueueItem(from, to);
    }
}

void UpNextScreen::remove(int row)
{
    if (valid(row)) {
        m_player->removeQueueItem(row);
    }
}

void UpNextScreen::clearUpcoming()
{
    if (m_player) {
        m_player->clearUpcoming();
    }
}

QString UpNextScreen::lengthText(qint64 ms)
{
    if (ms < 0) {
        return {};
    }
    // Whole seconds, truncated: 3723500 ms gives 1:02:03 and 65000 ms gives 1:05.
    const qint64 all = ms / 1000;
    const qint64 hours = all / 3600;
    const QString seconds = QStringLiteral("%1").arg(all % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3").arg(hours).arg(all % 3600 / 60, 2, 10, QLatin1Char('0')).arg(seconds);
    }
    return QStringLiteral("%1:%2").arg(all / 60).arg(seconds);
}

} // namespace halvane
