#include "view/player/playing_page.h"

#include "common/logging.h"
#include "db_helpers/library_records.h"

using namespace Qt::StringLiterals;

namespace halvane {

PlayingPage::PlayingPage(QObject *parent)
    : QObject(parent)
{
}

void PlayingPage::setSql(SqlManager *sql)
{
    if (m_sql == sql) {
        return;
    }
    m_sql = sql;
    Q_EMIT sqlChanged();
    _fetchFavoriteListened();
}

void PlayingPage::setNumber(const QString &number)
{
    if (m_number == number) {
        return;
    }
    m_number = number;
    Q_EMIT numberChanged();
    _fetchFavoriteListened();
}

void PlayingPage::setListened(bool value)
{
    if (m_listened != value) {
        m_listened = value;
        Q_EMIT listenedChanged();
    }
}

void PlayingPage::setFavourite(bool value)
{
    if (m_favourite != value) {
        m_favourite = value;
        Q_EMIT favouriteChanged();
    }
}

QCoro::Task<> PlayingPage::_fetchFavoriteListened()
{
    QPointer<PlayingPage> self(this);
    QPointer<SqlManager> sql = m_sql;
    const quint64 generation = ++m_generation;
    const QString number = m_number;
    if (!sql || number.isEmpty()) {
        setListened(false);
        setFavourite(false);
        co_return;
    }
    try {
        auto listenedQuery = sql->queryByParams(u"listened"_s, u"number"_s, number);
        const Rows listened = co_await std::move(listenedQuery);
        // A result for a message that is no longer playing is dropped.
        if (!self || !sql || generation != m_generation) {
            co_return;
        }
        setListened(!listened.isEmpty());
        auto favouriteQuery = sql->queryByParams(u"collect"_s, u"number"_s, number);
        const Rows favourite = co_await std::move(favouriteQuery);
        if (!self || generation != m_generation) {
            co_return;
        }
        setFavourite(!favourite.isEmpty());
        Q_EMIT flagsLoaded();
    } catch (const std::exception &error) {
        qCWarning(lcScreens).noquote() << u"reading the marks of %1"_s.arg(number) + u" failed: "_s + QString::fromUtf8(error.what());
    }
}

void PlayingPage::_fetchFavorite()
{
    if (!m_sql || m_number.isEmpty()) {
        return;
    }
    if (m_favourite) {
        records::delLike(*m_sql, u"collect"_s, m_number);
        setFavourite(false);
    } else {
        records::addLike(*m_sql, u"collect"_s, m_number);
        setFavourite(true);
    }
}

void PlayingPage::_fetchListened()
{
    if (!m_sql || m_number.isEmpty()) {
        return;
    }
    if (m_listened) {
        records::delLike(*m_sql, u"listened"_s, m_number);
        setListened(false);
    } else {
        records::addLike(*m_sql, u"listened"_s, m_number);
        setListened(true);
    }
}

} // namespace halvane
