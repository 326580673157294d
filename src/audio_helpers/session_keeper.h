// SessionKeeper: the listening session (the queue, its shuffle order, the
// current entry and its position, repeat and shuffle) kept in our own
// database, so that the next start finds it again.
//
// restore() reads the last session and hands it to the audio handler paused:
// nothing plays until the listener asks. Messages no longer in the catalogue
// are left out (one console line names them); a record that cannot be read
// is passed over with one console line. From then on the session is written
// whenever the queue, the current entry, repeat or shuffle change, when
// playback pauses or stops, after a seek while paused, and on quit (flush());
// never on a position report. Writes are gathered for a moment and never
// waited for; the interface thread only takes shared copies of the player's
// lists, and the record is made on the database thread. At start the record
// is read on a worker thread and only the messages' numbers are looked up.
#pragma once

#include "platform/media_item.h"
#include "platform/playback_state.h"
#include "platform/player_types.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

namespace halvane {

class CatalogueStore;
class MyAudioHandler;
class SqlManager;

class SessionKeeper : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultGathering{250};

    struct Session {
        QList<MediaItem> items;   // in entry order
        QList<int> shuffleOrder;  // a permutation of the entry indices
        int current = 0;          // entry index
        qint64 positionMs = 0;
        RepeatMode repeat = RepeatMode::None;
        bool shuffle = false;
    };

    // All three outlive the keeper.
    SessionKeeper(MyAudioHandler &handler, SqlManager &sql, CatalogueStore &catalogue,
                  std::chrono::milliseconds gathering = defaultGathering, QObject *parent = nullptr);
    ~SessionKeeper() override;

    // Puts the last session into the player (paused) and starts following the
    // player; yields whether a session was restored.
    QCoro::Task<bool> restore();
    // Writes the session now, if it is followed (on quit).
    void flush();
    bool isFollowing() const { return m_following; }

    // The record, and back; nothing for bytes that are not one (damaged, cut
    // short, or of another version).
    static QByteArray encode(const Session &session);
    static std::optional<Session> decode(const QByteArray &record);
    // The session without the entries whose number is not in `present`
    // (the current entry, if it goes, gives way to the next one at 0).
    static Session without(const Session &session, const QSet<QString> &present);

private:
    // What a write takes from the player on the interface thread.
    struct Snapshot {
        QList<QueueEntry> entries; // in entry order
        QList<MediaItem> queue;    // the handler's, in play order, with the durations learnt
        QList<int> shuffleOrder;
        int current = 0;
        qint64 positionMs = 0;
        LoopMode loop = LoopMode::Off;
        bool shuffle = false;
    };
    Snapshot snapshot() const;
    static Session sessionOf(const Snapshot &taken);
    void follow();
    void onPlaybackState(const PlaybackState &state);
    void schedule();
    QCoro::Task<> write(Snapshot taken);

    MyAudioHandler &m_handler;
    SqlManager &m_sql;
    CatalogueStore &m_catalogue;
    QTimer m_gather;
    bool m_following = false;
    bool m_writeFailed = false;
    std::optional<PlaybackState> m_lastState;
};

} // namespace halvane
