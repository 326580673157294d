// The listener's aids over real parts: libmpv without output playing tone
// recordings from files, and the SQLite files of a folder (the catalogue's
// and our own). A rig is one run of the program: a new rig over the same
// folder is the program started again.
#pragma once

#include "audio_helpers/listening_aids.h"
#include "audio_helpers/my_audio_handler.h"
#include "db_helpers/sql_manager.h"
#include "platform/mpv_audio_player.h"
#include "store/library_store.h"
#include "store/user_settings_store.h"
#include "support/media_items.h"
#include "support/settle.h"

#include <QDir>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <memory>

namespace halvane::testing {

constexpr int kPlayTimeout = 20000; // ms; a local file opens in a fraction of a second

inline QString recording(const QString &name)
{
    return QDir(QStringLiteral(HALVANE_AIDS_MEDIA_DIR)).filePath(name + QStringLiteral(".mp3"));
}

// A message whose recording is one of the test files.
inline MediaItem message(const QString &number, const QString &file = QStringLiteral("long"))
{
    return mediaItem(number, QUrl::fromLocalFile(recording(file)).toString());
}

inline qint64 ms(std::chrono::microseconds d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

struct ListeningRig {
    explicit ListeningRig(const QString &folder, ListeningAids::Options options = {})
        : sql(std::make_unique<SqlManager>(QDir(folder).filePath(QStringLiteral("message_db.db"))))
        , library(std::make_unique<LibraryStore>(*sql))
        , settings(std::make_unique<UserSettingsStore>(*sql))
    {
        MpvAudioPlayer::Options silent;
        silent.audioOutput = QStringLiteral("null");
        handler = std::make_unique<MyAudioHandler>(std::make_unique<MpvAudioPlayer>(silent));
        QCoro::waitFor(handler->initialize());
        aids = std::make_unique<ListeningAids>(*handler, *library, *settings, std::move(options));
        settle(settings->load());
    }

    // As the program quits: the playing message's place is kept, the player
    // released, and every write issued is done before anything goes.
    ~ListeningRig()
    {
        if (!handler->isReleased()) {
            aids->resume()->flush();
            settle(handler->customAction(QStringLiteral("dispose")));
        }
        drain();
    }

    // Waits until every database operation issued so far has run.
    void drain()
    {
        for (int round = 0; round < 3; ++round) {
            settle(sql->transaction<int>(QStringLiteral("drain"), [](Connection &) { return 0; }));
        }
    }

    // A play request, as a list starts one: stop, back to 0, the new queue,
    // play. Returns once the player is ready and playing.
    bool playList(const QList<MediaItem> &items, int start = 0)
    {
        settle(handler->stop());
        settle(handler->seek(std::chrono::microseconds{0}));
        settle(handler->setNewPlaylist(items, start));
        handler->play(); // completes once playing; watched below
        return QTest::qWaitFor([this] { return ready(); }, kPlayTimeout);
    }

    bool ready() const
    {
        return handler->playbackState().playing && handler->playbackState().processingState == ProcessingState::Ready;
    }

    // Moves the playing message to `position` and waits until it plays from there.
    bool seekTo(std::chrono::microseconds position)
    {
        settle(handler->seek(position));
        return QTest::qWaitFor(
            [&] { return handler->playbackState().processingState == ProcessingState::Ready
                         && handler->position() >= position && handler->position() < position + std::chrono::seconds(3); },
            kPlayTimeout);
    }

    // The place kept for the recording of `item`, read through the store
    // (in issue order).
    std::optional<qint64> kept(const MediaItem &item)
    {
        const auto read = settle(library->resumePosition(item.number(), item.recording()));
        return read.value.value_or(std::nullopt);
    }
    // The same for message(number).
    std::optional<qint64> kept(const QString &number) { return kept(message(number)); }

    ResumeKeeper &resume() { return *aids->resume(); }

    std::unique_ptr<SqlManager> sql;
    std::unique_ptr<LibraryStore> library;
    std::unique_ptr<UserSettingsStore> settings;
    std::unique_ptr<MyAudioHandler> handler;
    std::unique_ptr<ListeningAids> aids;
};

} // namespace halvane::testing
