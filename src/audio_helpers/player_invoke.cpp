/*
 * Turns a list screen's messages into play-request maps and runs play requests after a quiet
 * spell. Each call to playerPlayProcessDebounce overwrites the one pending list, start position
 * and offset, and restarts a single-shot timer. Only when that timer fires does fire() hand them
 * to init. init then drives PageManager through stop, shuffle off, load, play, an optional seek
 * and shuffle back on, awaiting each step before the next. The pending fields are the only state
 * shared between the calls.
 */
#include "audio_helpers/player_invoke.h"

#include "audio_helpers/page_manager.h"
#include "common/detached.h"
#include "db_helpers/message.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace halvane {

PlayerInvoke::PlayerInvoke(PageManager &pageManager, QUrl mediaHost, QObject *parent)
    : QObject(parent)
    , m_pageManager(pageManager)
    , m_mediaHost(std::move(mediaHost))
{
    // Single-shot, so a burst of requests ends in one play; each new request restarts it and
    // pushes the moment back by the full delay.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(debounceDelay);
    connect(&m_timer, &QTimer::timeout, this, &PlayerInvoke::fire);
}

QString PlayerInvoke::coverUri() const
{
    QString base = m_mediaHost.toString(QUrl::FullyEncoded);
    // Trailing slashes are dropped first, so a host given with one or more '/' at its end still
    // gives a single '/' before the path.
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    return base + u"/player/img/taq.jpg"_s;
}

QVariantMap PlayerInvoke::playRequestMap(const Message &message, const QString &album, const QString &source) const
{
    QVariantMap map = playRequestMapWithoutAddress(message, album, source);
    // An absent address becomes the text "null", not a missing key, so each map from here carries
    // all eight keys.
    map.insert(u"address"_s, message.address.value_or(u"null"_s));
    return map;
}

QVariantMap PlayerInvoke::playRequestMapWithoutAddress(const Message &message, const QString &album,
                                                       const QString &source) const
{
    // Every value is text. A message without an id is sent as "0". The artist is the number, a
    // space and the preacher name that source picks. The url passes through encodeFullUri.
    return {
        {u"id"_s, message.id ? QString::number(*message.id) : u"0"_s},
        {u"title"_s, message.title},
        {u"album"_s, album},
        {u"artist"_s, message.number + u' ' + preacherName(source)},
        {u"artUri"_s, coverUri()},
        {u"number"_s, message.number},
        {u"url"_s, encodeFullUri(message.url)},
    };
}

void PlayerInvoke::playerPlayProcessDebounce(QList<QVariantMap> playList, int startPosition)
{
    // Offset 0 means no seek: the message at the start position plays from where it would start.
    playerPlayProcessDebounce(std::move(playList), startPosition, 0);
}

void PlayerInvoke::playerPlayProcessDebounce(QList<QVariantMap> playList, int startPosition, qint64 fromMs)
{
    // The one pending request is replaced; the timer starts again from now.
    m_pendingList = std::move(playList);
    m_pendingStart = startPosition;
    m_pendingFrom = fromMs;
    m_timer.start();
}

void PlayerInvoke::playerPlayProcessDebounce(const QVariantList &playList, int startPosition)
{
    QList<QVariantMap> maps;
    maps.reserve(playList.size());
    for (const QVariant &entry : playList) {
        maps.append(entry.toMap());
    }
    playerPlayProcessDebounce(std::move(maps), startPosition);
}

void PlayerInvoke::fire()
{
    // std::exchange hands the pending list and offset to init and leaves them empty and zero. The
    // coroutine runs detached, so fire returns before playback begins.
    runDetached(init(m_pendingStart, std::exchange(m_pendingList, {}), std::exchange(m_pendingFrom, 0)), u"play request"_s);
}

QCoro::Task<> PlayerInvoke::init(int startPosition, QList<QVariantMap> playList, qint64 fromMs)
{
    // Read before anything changes, so that the step at the end can restore it.
    const bool shuffleWasOn = m_pageManager.shuffleEnabled();

    QCoro::Task<> stopped = m_pageManager.stop();
    co_await std::move(stopped);

    QCoro::Task<> unshuffled = m_pageManager.setShuffleMode(ShuffleMode::None);
    co_await std::move(unshuffled);

    // A negative start position is raised to 0 here.
    QCoro::Task<> loaded = m_pageManager.loadPlaylistAndSet(std::move(playList), std::max(startPosition, 0));
    co_await std::move(loaded);

    QCoro::Task<> played = m_pageManager.playAS();
    co_await std::move(played);

    if (fromMs > 0) {
        // A moved position also keeps a kept resume position from applying.
        QCoro::Task<> moved = m_pageManager.seekTo(std::chrono::milliseconds(fromMs));
        co_await std::move(moved);
    }

    // Shuffle is turned back on as All, whatever mode it had before.
    if (shuffleWasOn) {
        QCoro::Task<> reshuffled = m_pageManager.setShuffleMode(ShuffleMode::All);
        co_await std::move(reshuffled);
    }
}

} // namespace halvane
