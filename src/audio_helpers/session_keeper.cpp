/*
 * Saves the player's queue, place, repeat and shuffle as one binary record in the play_session
 * table, and restores it at start. restore() must run first. It reads the record, decodes it on a
 * worker and drops entries the catalogue no longer holds. It gives the rest to the handler if the
 * handler's queue is empty, and only then calls follow(), which connects the handler's signals.
 * Those signals start a single-shot gathering timer. When it fires, flush() snapshots the player
 * and write() builds and stores the record inside a database transaction.
 */
#include "audio_helpers/session_keeper.h"

#include "audio_helpers/my_audio_handler.h"
#include "common/guard.h"
#include "common/detached.h"
#include "common/logging.h"
#include "common/worker.h"
#include "db_helpers/sql_manager.h"
#include "platform/audio_player.h"
#include "store/catalogue_store.h"

#include <QCoroFuture>
#include <QHash>
#include <QPointer>
#include <QtEndian>
#include <QSet>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// The record: "HQSR", its version, then the entries and the place, in
// little-endian numbers and UTF-8 texts each led by its length in bytes.
// Made and read in one pass, with no document in between: a queue of
// thousands of entries is written at each change.
constexpr char recordMagic[4] = {'H', 'Q', 'S', 'R'};
// A record with any other version is rejected by decode.
constexpr quint32 recordVersion = 2;

// Appends numbers in little-endian order, and texts as a 32-bit byte length followed by their
// UTF-8 bytes, all into one buffer reserved up front.
class RecordWriter
{
public:
    explicit RecordWriter(qsizetype expected) { m_out.reserve(expected); }

    void u8(quint8 value) { m_out.append(char(value)); }
    void u32(quint32 value)
    {
        const quint32 le = qToLittleEndian(value);
        // The bytes are copied in little-endian order, so the record reads the same on any host.
        m_out.append(reinterpret_cast<const char *>(&le), sizeof le);
    }
    void i64(qint64 value)
    {
        const qint64 le = qToLittleEndian(value);
        m_out.append(reinterpret_cast<const char *>(&le), sizeof le);
    }
    void text(const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        // Example: "né" is 3 UTF-8 bytes, written as 03 00 00 00 and then those bytes.
        u32(quint32(utf8.size()));
        m_out.append(utf8);
    }
    // A text that may be absent (a null value).
    void optionalText(const QVariant &value)
    {
        // One flag byte, 0 for absent and 1 for present, followed by the text only when present.
        u8(value.isNull() ? 0 : 1);
        if (!value.isNull()) {
            text(value.toString());
        }
    }
    void raw(const char *bytes, qsizetype size) { m_out.append(bytes, size); }
    QByteArray take() { return std::move(m_out); }

private:
    QByteArray m_out;
};

// Reads what RecordWriter wrote; a read past the end, or a length longer
// than what is left, makes it fail (and every read after it).
class RecordReader
{
public:
    explicit RecordReader(QByteArrayView in) : m_in(in) {}

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_in.size(); }
    qsizetype left() const { return m_in.size() - m_at; }

    // Once failed, the reader stays failed: later reads return empty views and zeros, so callers
    // may read a whole entry and check ok() afterwards.
    QByteArrayView bytes(qsizetype size)
    {
        if (!m_ok || size < 0 || size > left()) {
            m_ok = false;
            return {};
        }
        const QByteArrayView taken = m_in.sliced(m_at, size);
        m_at += size;
        return taken;
    }
    quint8 u8()
    {
        const QByteArrayView taken = bytes(1);
        // front() is touched only on success, since a failed read returns an empty view.
        return m_ok ? quint8(taken.front()) : 0;
    }
    quint32 u32() { return number<quint32>(); }
    qint64 i64() { return number<qint64>(); }
    QString text()
    {
        const quint32 size = u32();
        // A length larger than the bytes left fails here, instead of reading past the buffer.
        const QByteArrayView utf8 = bytes(qsizetype(size));
        return m_ok ? QString::fromUtf8(utf8) : QString();
    }
    QVariant optionalText()
    {
        // A flag other than 0 or 1 is damage and fails the reader.
        switch (u8()) {
        case 0:
            return QVariant();
        case 1:
            return text();
        default:
            m_ok = false;
            return QVariant();
        }
    }

private:
    template<typename T>
    T number()
    {
        const QByteArrayView taken = bytes(sizeof(T));
        return m_ok ? qFromLittleEndian<T>(taken.data()) : T{};
    }

    QByteArrayView m_in;
    qsizetype m_at = 0;
    bool m_ok = true;
};

// Group has no code of its own: it is saved as 2 and read back as All.
quint8 repeatCode(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::One:
        return 1;
    case RepeatMode::All:
    case RepeatMode::Group:
        return 2;
    case RepeatMode::None:
        break;
    }
    return 0;
}

// The reverse of repeatCode. An unknown code gives nothing, which decode treats as damage.
std::optional<RepeatMode> repeatOf(quint8 code)
{
    switch (code) {
    case 0:
        return RepeatMode::None;
    case 1:
        return RepeatMode::One;
    case 2:
        return RepeatMode::All;
    default:
        return std::nullopt;
    }
}

} // namespace

// The constructor only arms the timer; nothing is read or written until restore() and follow().
SessionKeeper::SessionKeeper(MyAudioHandler &handler, SqlManager &sql, CatalogueStore &catalogue,
                             std::chrono::milliseconds gathering, QObject *parent)
    : QObject(parent)
    , m_handler(handler)
    , m_sql(sql)
    , m_catalogue(catalogue)
{
    // Single-shot: the changes within one gathering interval lead to one write, timed from the
    // first change, because schedule() does not restart a running timer.
    m_gather.setSingleShot(true);
    m_gather.setInterval(gathering);
    connect(&m_gather, &QTimer::timeout, this, &SessionKeeper::flush);
}

SessionKeeper::~SessionKeeper() = default;

QByteArray SessionKeeper::encode(const Session &session)
{
    // Reserves a guess of 256 bytes per entry plus a header; the buffer grows if the texts are
    // longer.
    RecordWriter out(qsizetype(session.items.size()) * 256 + 64);
    out.raw(recordMagic, sizeof recordMagic);
    out.u32(recordVersion);
    out.u32(quint32(session.items.size()));
    for (const MediaItem &item : session.items) {
        out.text(item.id);
        out.text(item.title);
        out.text(item.album);
        out.text(item.artist);
        out.text(item.artUri.toString());
        out.optionalText(item.extras.value(u"url"_s));
        out.optionalText(item.extras.value(u"number"_s));
        out.optionalText(item.extras.value(u"address"_s));
        // Durations are stored in whole milliseconds, or -1 when unknown. For example, 61 234 567
        // µs is stored as 61 234.
        out.i64(item.duration ? qint64(item.duration->count() / 1000) : -1);
    }
    out.u32(quint32(session.shuffleOrder.size()));
    for (int index : session.shuffleOrder) {
        out.u32(quint32(index));
    }
    // Index and position are written after the entries, in the order decode reads them back.
    out.u32(quint32(session.current));
    out.i64(session.positionMs);
    out.u8(repeatCode(session.repeat));
    out.u8(session.shuffle ? 1 : 0);
    return out.take();
}

std::optional<SessionKeeper::Session> SessionKeeper::decode(const QByteArray &record)
{
    RecordReader in(record);
    // Wrong magic or version, or a record too short to hold them, rejects the whole record.
    if (in.bytes(sizeof recordMagic) != QByteArrayView(recordMagic, sizeof recordMagic)
        || in.u32() != recordVersion) {
        return std::nullopt;
    }
    // Every entry takes at least this many bytes: a count beyond what is
    // left is damage, not a reason to reserve room.
    constexpr qsizetype smallestItem = 5 * 4 + 3 + 8;
    const quint32 count = in.u32();
    // smallestItem is five empty texts with 4-byte lengths, three flag bytes and the 8-byte
    // duration, 31 bytes in all. With 310 bytes left, a count above 10 is rejected, as is a count
    // of zero.
    if (!in.ok() || count == 0 || qsizetype(count) > in.left() / smallestItem) {
        return std::nullopt;
    }
    Session session;
    session.items.reserve(count);
    // Most entries share a cover: its address is read once.
    QHash<QString, QUrl> covers;
    // A failed read ends the loop, and the checks after it reject the record.
    for (quint32 k = 0; k < count && in.ok(); ++k) {
        MediaItem item;
        item.id = in.text();
        item.title = in.text();
        item.album = in.text();
        item.artist = in.text();
        const QString cover = in.text();
        // Equal cover texts share one QUrl, parsed once.
        auto known = covers.find(cover);
        if (known == covers.end()) {
            known = covers.insert(cover, QUrl(cover));
        }
        item.artUri = *known;
        const QVariant url = in.optionalText();
        const QVariant number = in.optionalText();
        const QVariant address = in.optionalText();
        item.extras = {{u"url"_s, url}, {u"number"_s, number}, {u"address"_s, address}};
        const qint64 durationMs = in.i64();
        if (durationMs >= 0) {
            item.duration = std::chrono::milliseconds(durationMs);
        }
        // An entry without url or number rejects the whole record, not just that entry.
        if (url.isNull() || number.isNull()) {
            return std::nullopt;
        }
        session.items.append(std::move(item));
    }
    const quint32 orderCount = in.u32();
    // Each shuffle index takes 4 bytes, so a count above left/4 cannot fit in what remains.
    if (!in.ok() || qsizetype(orderCount) > in.left() / 4) {
        return std::nullopt;
    }
    session.shuffleOrder.reserve(orderCount);
    for (quint32 k = 0; k < orderCount; ++k) {
        session.shuffleOrder.append(int(in.u32()));
    }
    session.current = int(in.u32());
    session.positionMs = in.i64();
    const std::optional<RepeatMode> repeat = repeatOf(in.u8());
    const quint8 shuffle = in.u8();
    // The record must end exactly after the shuffle flag, and current must name a loaded entry at
    // a non-negative position.
    if (!in.ok() || !in.atEnd() || !repeat || shuffle > 1 || session.current < 0
        || session.current >= session.items.size() || session.positionMs < 0) {
        return std::nullopt;
    }
    session.repeat = *repeat;
    session.shuffle = shuffle == 1;
    return session;
}

SessionKeeper::Session SessionKeeper::without(const Session &session, const QSet<QString> &present)
{
    Session kept = session;
    kept.items.clear();
    kept.shuffleOrder.clear();
    const int count = int(session.items.size());
    // Maps each old index to its index among the kept entries, or to -1 when the entry is dropped.
    QList<int> newIndex(count, -1);
    for (int index = 0; index < count; ++index) {
        if (present.contains(session.items.at(index).number())) {
            newIndex[index] = int(kept.items.size());
            kept.items.append(session.items.at(index));
        }
    }
    // The shuffle order is renumbered and keeps its sequence; indices out of range or naming
    // dropped entries are left out.
    for (int index : session.shuffleOrder) {
        if (index >= 0 && index < count && newIndex[index] >= 0) {
            kept.shuffleOrder.append(newIndex[index]);
        }
    }
    // value() with a default also covers a current index outside the list.
    if (newIndex.value(session.current, -1) >= 0) {
        kept.current = newIndex[session.current];
        return kept;
    }
    // The current one is gone: the one after it, or the last before it, from its start.
    kept.positionMs = 0;
    kept.current = -1;
    // Example: entries A B C D, only A and D still present, current B. newIndex is 0 -1 -1 1, so D
    // becomes current at index 1 from 0 ms; with only A present it falls back to A; with none,
    // current is -1.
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
    // Each await below is followed by a check of self, so a keeper destroyed meanwhile returns
    // false without touching members.
    const Guard self(this);
    std::function<QByteArray(Connection &)> read = [](Connection &db) {
        const Rows rows = db.query(u"SELECT document FROM play_session WHERE id=1"_s);
        // No row gives an empty array, which below means there is no session.
        return rows.isEmpty() ? QByteArray() : rows.constFirst().value(u"document"_s).toByteArray();
    };
    auto query = m_sql.userRead<QByteArray>(u"reading the last session"_s, std::move(read));
    std::optional<QByteArray> document;
    // A failed read is logged and treated as no session; follow() still runs.
    try {
        document = co_await std::move(query);
    } catch (const DbError &error) {
        qCWarning(lcPlayer).noquote() << u"reading the last session failed: "_s + error.message();
    }
    if (!self) {
        co_return false;
    }
    std::optional<Session> session;
    if (document && !document->isEmpty()) {
        // Read apart from the interface and the database thread.
        QFuture<std::optional<Session>> decoded = runOnWorker([text = *document] { return decode(text); });
        session = co_await decoded;
        if (!self) {
            co_return false;
        }
        if (!session) {
            qCWarning(lcPlayer).noquote() << u"the last session's record cannot be read; it is passed over"_s;
        }
    }
    if (session) {
        QStringList numbers;
        numbers.reserve(session->items.size());
        // std::as_const avoids a detaching copy of the shared list.
        for (const MediaItem &item : std::as_const(session->items)) {
            numbers.append(item.number());
        }
        QCoro::Task<QSet<QString>> known = m_catalogue.presentNumbers(numbers);
        std::optional<QSet<QString>> present;
        try {
            present = co_await std::move(known);
        } catch (const std::exception &error) {
            // Without the catalogue the session is taken as it was.
            qCWarning(lcPlayer).noquote() << u"checking the last session against the catalogue failed: "_s
                    + QString::fromUtf8(error.what());
        }
        if (!self) {
            co_return false;
        }
        if (present) {
            QStringList gone;
            for (const QString &number : std::as_const(numbers)) {
                if (!present->contains(number)) {
                    gone.append(number);
                }
            }
            if (!gone.isEmpty()) {
                qCInfo(lcPlayer).noquote() << u"left out of the last session, no longer in the catalogue: "_s
                        + gone.join(u", "_s);
                // without() also renumbers the shuffle order and moves current to a neighbour when
                // the current entry was dropped.
                session = without(*session, *present);
            }
        }
    }
    // A handler whose queue is already filled is left alone, and the session is not restored.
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
    // Reached whether or not a session was restored, so saving starts even after a failed or empty
    // read.
    follow();
    co_return restoring;
}

void SessionKeeper::follow()
{
    // Connects only once; a second call does nothing.
    if (m_following) {
        return;
    }
    m_following = true;
    // The current state becomes the baseline, so onPlaybackState schedules only on real changes.
    m_lastState = m_handler.playbackState();
    connect(&m_handler, &MyAudioHandler::queueChanged, this, &SessionKeeper::schedule);
    connect(&m_handler, &MyAudioHandler::mediaItemChanged, this, &SessionKeeper::schedule);
    connect(&m_handler, &MyAudioHandler::playbackStateChanged, this, &SessionKeeper::onPlaybackState);
}

void SessionKeeper::onPlaybackState(const PlaybackState &state)
{
    const std::optional<PlaybackState> last = std::exchange(m_lastState, state);
    // With no earlier state to compare, any state schedules a save.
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
    // A running timer is not restarted, so a steady stream of changes cannot put the save off
    // indefinitely.
    if (!m_gather.isActive()) {
        m_gather.start();
    }
}

// Takes only what the record needs, on the calling thread. The walk over the entries happens
// later, in sessionOf, on the database thread.
SessionKeeper::Snapshot SessionKeeper::snapshot() const
{
    // Shared copies of the lists: nothing here walks the entries.
    const AudioPlayer &player = m_handler.player();
    Snapshot taken;
    taken.entries = player.entries();
    taken.queue = m_handler.queue();
    taken.shuffleOrder = player.shuffleIndices();
    // A negative current index is saved as 0.
    taken.current = std::max(player.currentIndex(), 0);
    taken.positionMs = std::chrono::duration_cast<std::chrono::milliseconds>(player.position()).count();
    taken.loop = player.loopMode();
    taken.shuffle = player.shuffleModeEnabled();
    return taken;
}

SessionKeeper::Session SessionKeeper::sessionOf(const Snapshot &taken)
{
    // The entries' tags carry their items as they were added; the handler's
    // items, the durations learnt since (found by the entry's own key).
    QHash<QString, std::chrono::microseconds> durations;
    durations.reserve(taken.queue.size());
    for (const MediaItem &item : taken.queue) {
        if (item.duration) {
            // Keyed by queueEntryKey, so an entry whose tag lacks a duration picks up the one the
            // handler has learnt.
            durations.insert(queueEntryKey(item), *item.duration);
        }
    }
    Session session;
    session.items.reserve(taken.entries.size());
    for (const QueueEntry &entry : taken.entries) {
        MediaItem item = entry.tag.value<MediaItem>();
        // A duration already in the tag is kept.
        if (!item.duration) {
            if (const auto known = durations.constFind(queueEntryKey(item)); known != durations.cend()) {
                item.duration = *known;
            }
        }
        session.items.append(std::move(item));
    }
    session.shuffleOrder = taken.shuffleOrder;
    session.current = taken.current;
    session.positionMs = taken.positionMs;
    switch (taken.loop) {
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
    session.shuffle = taken.shuffle;
    return session;
}

void SessionKeeper::flush()
{
    // The timer is stopped first, so a direct call cancels a pending timed save instead of being
    // followed by a second one.
    m_gather.stop();
    // Nothing is saved before follow() has run, after a failed write, or once the handler is
    // released.
    if (!m_following || m_writeFailed || m_handler.isReleased()) {
        return;
    }
    // The snapshot is taken now; the record is built later on the database thread.
    runDetached(write(snapshot()), u"saving the session"_s, lcPlayer());
}

QCoro::Task<> SessionKeeper::write(Snapshot taken)
{
    const Guard self(this);
    // The record is made on the database thread.
    std::function<bool(Connection &)> save = [taken = std::move(taken)](Connection &db) {
        // An empty player queue deletes the row, so the next start restores nothing.
        const QByteArray text = taken.entries.isEmpty() ? QByteArray() : encode(sessionOf(taken));
        if (text.isEmpty()) {
            db.execute(u"DELETE FROM play_session"_s);
        } else {
            // Row id 1 is the only row used; INSERT OR REPLACE overwrites it.
            db.execute(u"INSERT OR REPLACE INTO play_session(id, document) VALUES (1, ?)"_s, {text});
        }
        return true;
    };
    // Awaited only for its error; the returned true is not used.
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
