// ResumeKeeper: where listening to each message stopped, so that starting the
// message again starts there.
//
// A place belongs to the recording it was made in (the message's number and
// its recording's address, MediaItem::recordingKey), as a kept file does: a
// place in the Chinese recording is not applied to the English one. Places
// kept before they had a recording belong to the audio source whose
// catalogue was held when this program first started with them
// (LibraryStore::placeEarlierResumePositions).
//
// A position is kept when it lies more than 30 s into the message and more
// than 30 s before its end; anywhere else the kept position is forgotten (a
// message heard to its end, or left near its start, starts from the
// beginning). The playing message's position is written at most once per
// write interval (5 s) while it plays, and at once when playback pauses or
// stops, when another message becomes current and on quit (flush()): a crash
// loses at most one interval. Writes go to our own database on the database
// thread and are never waited for.
//
// When a message starts (the player leaves idle, or another message becomes
// current while it plays) at its beginning, its kept position is read; if the
// listener has not moved it meanwhile, playback seeks there and resumed()
// tells the screens, which offer startFromBeginning().
//
// The setting "resume" (UserSettingsStore::resumeEnabled) off: nothing is
// written or resumed. When a write fails (our own database cannot be used),
// the failure is printed once and nothing more is written in this run.
#pragma once

#include "platform/media_item.h"
#include "platform/playback_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace halvane {

class LibraryStore;
class MyAudioHandler;
class UserSettingsStore;

class ResumeKeeper : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the program's one, reached through ListeningAids")
    // The message that was last started where it had stopped, while it is
    // current and not started from the beginning; empty otherwise.
    Q_PROPERTY(QString resumedNumber READ resumedNumber NOTIFY resumedNumberChanged)
public:
    using Duration = std::chrono::microseconds;
    static constexpr Duration margin = std::chrono::seconds(30);
    static constexpr std::chrono::milliseconds defaultWriteInterval = std::chrono::seconds(5);

    // All three outlive the keeper.
    ResumeKeeper(MyAudioHandler &handler, LibraryStore &library, UserSettingsStore &settings,
                 std::chrono::milliseconds writeInterval = defaultWriteInterval, QObject *parent = nullptr);
    ~ResumeKeeper() override;

    // More than 30 s in and, with a known duration, more than 30 s before the end.
    static bool worthKeeping(Duration position, std::optional<Duration> duration);

    QString resumedNumber() const { return m_resumedNumber; }

    // Writes the current message's position now (on quit).
    void flush();
    // The resumed message starts again from its beginning; its kept position
    // is forgotten.
    Q_INVOKABLE void startFromBeginning();

Q_SIGNALS:
    // The message `number` was started again at `positionMs`, where it had stopped.
    void resumed(const QString &number, qint64 positionMs);
    void resumedNumberChanged();

private:
    void onPlaybackState(const PlaybackState &state);
    void onMediaItem(const std::optional<MediaItem> &item);
    void onTick();
    void record(const QString &number, const QString &recording, Duration position,
                std::optional<Duration> duration);
    QCoro::Task<> write(QString number, QString recording, std::optional<qint64> positionMs);
    void started();
    QCoro::Task<> lookUp(QString number, QString recording, quint64 generation);
    void setResumedNumber(const QString &number);

    MyAudioHandler &m_handler;
    LibraryStore &m_library;
    UserSettingsStore &m_settings;
    QTimer m_timer;

    // The current message, as last seen, and the player's state.
    QString m_number;
    QString m_recording;
    std::optional<Duration> m_duration;
    bool m_playing = false;
    ProcessingState m_processing = ProcessingState::Idle;

    // The last write, so that the same value is not written again: the
    // position kept for m_writtenNumber, or nothing when it was forgotten.
    QString m_writtenNumber;
    QString m_writtenRecording;
    std::optional<qint64> m_writtenMs;
    bool m_writeFailed = false;

    // Each start counts up; a lookup applies only to the start that made it
    // (drops stale lookups; the lifetime guard is Guard).
    quint64 m_generation = 0;
    QString m_resumedNumber;
};

} // namespace halvane
