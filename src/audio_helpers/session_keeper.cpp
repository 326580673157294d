#include "audio_helpers/session_keeper.h"

#include "audio_helpers/my_audio_handler.h"
#include "common/guard.h"
#include "common/detached.h"
#include "common/logging.h"
#include "db_helpers/sql_manager.h"
#include "platform/audio_player.h"
#include "store/catalogue_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

constexpr int recordVersion = 1;

QString repeatText(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::One:
        return u"one"_s;
    case RepeatMode::All:
    case RepeatMode::Group:
        return u"all"_s;
    case RepeatMode::None:
        break;
    }
    return u"none"_s;
}

std::optional<RepeatMode> repeatOf(const QString &text)
{
    if (text == u"none"_s) {
        return RepeatMode::None;
    }
    if (text == u"one"_s) {
        return RepeatMode::One;
    }
    if (text == u"all"_s) {
        return RepeatMode::All;
    }
    return std::nullopt;
}

const QStringList itemTexts{u"id"_s, u"title"_s, u"album"_s, u"artist"_s, u"artUri"_s};
const QStringList extraTexts{u"url"_s, u"number"_s, u"address"_s};

} // namespace

SessionKeeper::SessionKeeper(MyAudioHandler &handler, SqlManager &sql, CatalogueStore &catalogue,
                             std::chrono::milliseconds gathering, QObject *parent)
    : QObject(parent)
    , m_handler(handler)
    , m_sql(sql)
    , m_catalogue(catalogue)
{
    m_gather.setSingleShot(true);
    m_gather.setInterval(gathering);
    connect(&m_gather, &QTimer::timeout, this, &SessionKeeper::flush);
}

SessionKeeper::~SessionKeeper() = default;

QByteArray SessionKeeper::encode(const Session &session)
{
    QJsonArray items;
    for (const MediaItem &item : session.items) {
        QJsonObject entry{{u"id"_s, item.id},
                          {u"title"_s, item.title},
                          {u"album"_s, item.album},
                          {u"artist"_s, item.artist},
                          {u"artUri"_s, item.artUri.toString()}};
        for (const QString &key : extraTexts) {
            const QVariant value = item.extras.value(key);
            entry.insert(key, value.isNull() ? QJsonValue() : QJsonValue(value.toString()));
        }
        if (item.duration) {
            entry.insert(u"durationMs"_s, qint64(item.duration->count() / 1000));
        }
        items.append(entry);
    }
    QJsonArray order;
    for (int index : session.shuffleOrder) {
        order.append(index);
    }
    const QJsonObject root{{u"version"_s, recordVersion},
                           {u"items"_s, items},
                           {u"shuffleOrder"_s, order},
                           {u"current"_s, session.current},
                           {u"positionMs"_s, session.positionMs},
                           {u"repeat"_s, repeatText(session.repeat)},
                           {u"shuffle"_s, session.shuffle}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<SessionKeeper::Session> SessionKeeper::decode(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    if (root.value(u"version"_s).toInt() != recordVersion || !root.value(u"items"_s).isArray()
        || !root.value(u"shuffleOrder"_s).isArray() || !root.value(u"current"_s).isDouble()
        || !root.value(u"positionMs"_s).isDouble() || !root.value(u"shuffle"_s).isBool()) {
        return std::nullopt;
    }
    Session session;
    for (const QJsonValue &value : root.value(u"items"_s).toArray()) {
        if (!value.isObject()) {
            return std::nullopt;
        }
        const QJsonObject entry = value.toObject();
        for (const QString &key : itemTexts) {
            if (!entry.value(key).isString()) {
                return std::nullopt;
            }
        }
        if (!entry.value(u"url"_s).isString() || !entry.value(u"number"_s).isString()) {
            return std::nullopt;
        }
        MediaItem item;
        item.id = entry.value(u"id"_s).toString();
        item.title = entry.value(u"title"_s).toString();
        item.album = entry.value(u"album"_s).toString();
        item.artist = entry.value(u"artist"_s).toString();
        item.artUri = QUrl(entry.value(u"artUri"_s).toString());
        for (const QString &key : extraTexts) {
            const QJsonValue extra = entry.value(key);
            item.extras.insert(key, extra.isString() ? QVariant(extra.toString()) : QVariant());
        }
        if (entry.value(u"durationMs"_s).isDouble()) {
            item.duration = std::chrono::milliseconds(qint64(entry.value(u"durationMs"_s).toDouble()));
        }
        session.items.append(std::move(item));
    }
    for (const QJsonValue &value : root.value(u"shuffleOrder"_s).toArray()) {
        if (!value.isDouble()) {
            return std::nullopt;
        }
        session.shuffleOrder.append(value.toInt());
    }
    const std::optional<RepeatMode> repeat = repeatOf(root.value(u"repeat"_s).toString());
    session.current = root.value(u"current"_s).toInt();
    session.positionMs = qint64(root.value(u"positionMs"_s).toDouble());
    if (!repeat || session.items.isEmpty() || session.current < 0 || session.current >= session.items.size()
        || session.positionMs < 0) {
        return std::nullopt;
    }
    session.repeat = *repeat;
    session.shuffle = root.value(u"shuffle"_s).toBool();
    return session;
}

SessionKeeper::Session SessionKeeper::without(const Session &session, const QSet<QString> &present)
{
    Session kept = session;
    kept.items.clear();
    kept.shuffleOrder.clear();
    const int count = int(session.items.size());
    QList<int> newIndex(count, -1);
    for (int index = 0; index < count; ++index) {
        if (present.contains(session.items.at(index).number())) {
            newIndex[index] = int(kept.items.size());
            kept.items.append(session.items.at(index));
        }
    }
    for (int index : session.shuffleOrder) {
        if (index >= 0 && index < count && newIndex[index] >= 0) {
            kept.shuffleOrder.append(newIndex[index]);
        }
    }
    if (newIndex.value(session.current, -1) >= 0) {
        kept.current = newIndex[session.current];
        return kept;
    }
    // The current one is gone: the one after it, or the last before it, from its start.
    kept.positionMs = 0;
    kept.current = -1;
    for (int index = session.current + 1; index < count && kept.current < 0; ++index) {
        kept.current = newIndex[index];
    }
    for (int index = session.current - 1; index >= 0 && kept.current < 0; --index) {
        kept.current = newIndex[index];
    }
    return kept;
}

QCoro::Task<bool> SessionKeeper::restore()
{
    const Guard self(this);
    std::function<Rows(Connection &)> read = [](Connection &db) {
        return db.query(u"SELECT document FROM play_session WHERE id=1"_s);
    };
    auto query = m_sql.userRead<Rows>(u"reading the last session"_s, std::move(read));
    Rows rows;
    try {
        rows = co_await std::move(query);
    } catch (const DbError &error) {
        qCWarning(lcPlayer).noquote() << u"reading the last session failed: "_s + error.message();
    }
    if (!self) {
        co_return false;
    }
    std::optional<Session> session;
    if (!rows.isEmpty()) {
        session = decode(rows.constFirst().value(u"document"_s).toByteArray());
        if (!session) {
            qCWarning(lcPlayer).noquote() << u"the last session's record cannot be read; it is passed over"_s;
        }
    }
    if (session) {
        QStringList numbers;
        for (const MediaItem &item : std::as_const(session->items)) {
            numbers.append(item.number());
        }
        QCoro::Task<QList<Message>> known = m_catalogue.byNumbers(numbers);
        std::optional<QList<Message>> messages;
        try {
            messages = co_await std::move(known);
        } catch (const std::exception &error) {
            // Without the catalogue the session is taken as it was.
            qCWarning(lcPlayer).noquote() << u"checking the last session against the catalogue failed: "_s
                    + QString::fromUtf8(error.what());
        }
        if (!self) {
            co_return false;
        }
        if (messages) {
            QSet<QString> present;
            for (const Message &message : std::as_const(*messages)) {
                present.insert(message.number);
            }
            QStringList gone;
            for (const QString &number : std::as_const(numbers)) {
                if (!present.contains(number)) {
                    gone.append(number);
                }
            }
            if (!gone.isEmpty()) {
                qCInfo(lcPlayer).noquote() << u"left out of the last session, no longer in the catalogue: "_s
                        + gone.join(u", "_s);
                session = without(*session, present);
            }
        }
    }
    const bool restoring = session && !session->items.isEmpty() && m_handler.queue().isEmpty();
    if (restoring) {
        QCoro::Task<> restored = m_handler.restoreQueue(session->items, session->shuffleOrder, session->current,
                                                        std::chrono::milliseconds(session->positionMs),
                                                        session->repeat, session->shuffle);
        co_await std::move(restored);
        if (!self) {
            co_return false;
        }
    }
    follow();
    co_return restoring;
}

void SessionKeeper::follow()
{
    if (m_following) {
        return;
    }
    m_following = true;
    m_lastState = m_handler.playbackState();
    connect(&m_handler, &MyAudioHandler::queueChanged, this, &SessionKeeper::schedule);
    connect(&m_handler, &MyAudioHandler::mediaItemChanged, this, &SessionKeeper::schedule);
    connect(&m_handler, &MyAudioHandler::playbackStateChanged, this, &SessionKeeper::onPlaybackState);
}

void SessionKeeper::onPlaybackState(const PlaybackState &state)
{
    const std::optional<PlaybackState> last = std::exchange(m_lastState, state);
    if (!last) {
        schedule();
        return;
    }
    // Not the position while it plays: only where it stops, or a seek while paused.
    const bool changed = last->playing != state.playing || last->processingState != state.processingState
        || last->repeatMode != state.repeatMode || last->shuffleMode != state.shuffleMode
        || last->queueIndex != state.queueIndex || (!state.playing && last->updatePosition != state.updatePosition);
    if (changed) {
        schedule();
    }
}

void SessionKeeper::schedule()
{
    if (!m_gather.isActive()) {
        m_gather.start();
    }
}

SessionKeeper::Session SessionKeeper::current() const
{
    Session session;
    const AudioPlayer &player = m_handler.player();
    const SequenceState state = player.sequenceState();
    session.items.reserve(state.entries.size());
    // The handler's items carry the durations learnt.
    for (int index = 0; index < state.entries.size(); ++index) {
        MediaItem item = state.entries.at(index).tag.value<MediaItem>();
        const int at = state.playOrder.indexOf(index);
        if (at >= 0 && at < m_handler.queue().size() && m_handler.queue().at(at) == item) {
            item.duration = m_handler.queue().at(at).duration;
        }
        session.items.append(std::move(item));
    }
    session.shuffleOrder = state.shuffleIndices;
    session.current = std::max(state.currentIndex, 0);
    session.positionMs = std::chrono::duration_cast<std::chrono::milliseconds>(player.position()).count();
    switch (state.loopMode) {
    case LoopMode::Off:
        session.repeat = RepeatMode::None;
        break;
    case LoopMode::One:
        session.repeat = RepeatMode::One;
        break;
    case LoopMode::All:
        session.repeat = RepeatMode::All;
        break;
    }
    session.shuffle = state.shuffleEnabled;
    return session;
}

void SessionKeeper::flush()
{
    m_gather.stop();
    if (!m_following || m_writeFailed || m_handler.isReleased()) {
        return;
    }
    const Session session = current();
    runDetached(write(session.items.isEmpty() ? QByteArray() : encode(session)), u"saving the session"_s, lcPlayer());
}

QCoro::Task<> SessionKeeper::write(QByteArray text)
{
    const Guard self(this);
    std::function<bool(Connection &)> save = [text](Connection &db) {
        if (text.isEmpty()) {
            db.execute(u"DELETE FROM play_session"_s);
        } else {
            db.execute(u"INSERT OR REPLACE INTO play_session(id, document) VALUES (1, ?)"_s, {text});
        }
        return true;
    };
    auto saved = m_sql.userTransaction<bool>(u"saving the session"_s, std::move(save));
    try {
        co_await std::move(saved);
    } catch (const DbError &error) {
        qCWarning(lcPlayer).noquote() << u"saving the session failed: "_s + error.message();
        if (self) {
            m_writeFailed = true; // said once; nothing more is tried in this run
        }
    }
}

} // namespace halvane
