// The audio player of the application, playing network recordings with libmpv.
#pragma once

#include "platform/audio_player.h"
#include "platform/completion.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>

struct mpv_handle;
struct mpv_event;
struct mpv_event_end_file;
struct mpv_event_property;

namespace halvane {

// mpv plays one entry at a time ("loadfile URL replace"); this class keeps the
// queue and decides what comes next (PlayQueue).
//
// How an entry ends:
//  - It plays to its end: the next entry in play order is loaded (the same one
//    again with loop one); after the last one with loop off the processing
//    state becomes completed, the position stays at the end and playing() stays
//    set until pause() or stop() (the audio handler's user reacts to exactly
//    that: completed while playing).
//  - It cannot be opened (refused connection, HTTP error, not audio): the
//    operation waiting for it throws PlayerError, errorOccurred() is emitted and
//    one line goes to standard output; the player is idle and not playing, the
//    failed entry stays current, and play() tries it again.
//  - The connection drops in the middle of a network recording: mpv's own
//    network layer first reconnects for a few seconds (the processing state is
//    buffering). When the data still stops short of the end (mpv then reports
//    an end of file: we compare the last position with the duration and the
//    last byte read with the size of the stream), the entry is opened again
//    at that position (a range request), after waits that double, for
//    Options::reconnectBudget in all; meanwhile reconnecting() is set, the
//    processing state stays buffering and the playing flag stays as the user
//    leaves it (pause, seek and play act on the place to go on from). When it
//    opens, playback goes on from there by itself. When the budget runs out
//    the entry is held where it stopped: ready, not playing, nothing loaded,
//    a failure with FailureReason::ConnectionLost is reported, and play()
//    opens it again from there. A broken stream never counts as completed and
//    never moves on to the next entry.
class MpvAudioPlayer final : public AudioPlayer {
    Q_OBJECT

public:
    struct Options {
        // mpv audio output driver; "null" plays in real time without sound.
        // Empty: the environment variable HALVANE_AUDIO_OUTPUT, else mpv's own
        // choice. Without a usable sound device output falls back to none.
        QString audioOutput;
        // Sent with every request; empty: "Halvane/<version>".
        QString userAgent;
        int networkTimeoutSeconds = 20;
        // Read ahead for spoken audio: up to readAheadSeconds of the stream,
        // at most readAheadBytes (two minutes of a 128 kbps recording fit in
        // 2 MiB); what has been played is kept up to keepBehindBytes for
        // seeking back. The whole cache is released with each file.
        int readAheadSeconds = 120;                  // cache-secs, demuxer-readahead-secs
        qint64 readAheadBytes = 4ll * 1024 * 1024;   // demuxer-max-bytes
        qint64 keepBehindBytes = 1ll * 1024 * 1024;  // demuxer-max-back-bytes
        // How long mpv's network layer keeps reconnecting by itself within one
        // opening (FFmpeg's reconnect_delay_max, seconds; its waits are 0, 1,
        // 3, 7 ... seconds while they do not exceed it).
        int streamReconnectSeconds = 3;
        // Our own reconnection after that: the first wait, doubled at each
        // failed attempt up to the longest, for the budget in all.
        std::chrono::milliseconds reconnectFirstWait{1000};
        std::chrono::milliseconds reconnectLongestWait{15000};
        std::chrono::milliseconds reconnectBudget{150000};
    };

    explicit MpvAudioPlayer(QObject *parent = nullptr);
    explicit MpvAudioPlayer(const Options &options, QObject *parent = nullptr);
    ~MpvAudioPlayer() override;

    // False when the engine could not be created (the failure was reported);
    // the player then stays idle.
    bool isValid() const { return m_mpv != nullptr; }
    // The audio output in use, e.g. "pulse", "alsa" or "null" (empty before the first load).
    QString currentAudioOutput() const;

    QCoro::Task<> setSource(QList<QueueEntry> entries, int initialIndex = 0,
                            Duration initialPosition = Duration{0}, bool preload = true) override;
    void add(const QueueEntry &entry) override;
    void addAll(const QList<QueueEntry> &entries) override;
    void removeAt(int index) override;
    void removeRange(int start, int end) override;

    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(Duration position, int index = -1) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seekToNext() override;
    QCoro::Task<> seekToPrevious() override;
    void setLoopMode(LoopMode mode) override;
    QCoro::Task<> shuffle() override;
    void setShuffleModeEnabled(bool enabled) override;
    void setSpeed(double speed) override;
    void setVolume(double volume) override;
    QCoro::Task<> release() override;

    // While a file plays, mpv's clock itself (the reported position moves
    // only on the engine's events and a few times a second).
    Duration position() const override;

private:
    static void wakeup(void *context);
    void drainEvents();
    void handleEvent(const mpv_event &event);
    void onPlaybackRestart();
    void onEndFile(const mpv_event_end_file &end);
    void onPropertyChange(const mpv_event_property &property);
    void onEntryFinished();
    bool endedEarly() const;
    void readFileState();
    bool clockRunning() const;
    void samplePosition();
    void updateSampling();

    void startLoad(int index, Duration position);
    void unload();
    void failEntry(const QString &reason, FailureReason why);
    FailureReason reasonOfFailedLoad(int error) const;
    bool isNetworkEntry() const;
    // A stream that was playing broke off: open it again at its position.
    void beginReconnecting(const QString &why);
    // Waits for the next attempt, or gives up when the budget is spent.
    void scheduleReconnect();
    void reconnectNow();
    void giveUpReconnecting();
    void endReconnecting();
    void currentEntryRemoved();
    void refreshProcessingState();
    void setEnginePaused(bool paused);
    void shutdown();

    Options m_options;
    mpv_handle *m_mpv = nullptr;
    std::atomic_bool m_drainQueued{false};

    // The file mpv has for us: its playlist entry id (0 when none), whether
    // mpv has started it (property values belong to it from then on) and
    // whether it has been ready to play.
    qint64 m_fileId = 0;
    bool m_fileStarted = false;
    bool m_fileReady = false;
    bool m_pausedForCache = false;
    qint64 m_fileSize = -1;
    qint64 m_streamPos = -1;
    QString m_networkDetail; // last message of the network layer for this file
    QString m_errorDetail;   // last error message of mpv for this file
    // mpv's error for a file that ended with one, while its log messages are read.
    struct FailedLoad {
        int error = 0;
        bool wasReady = false;
    };
    std::optional<FailedLoad> m_failedLoad;

    // Samples the position while playing, for the end-of-file judgement and
    // for those who follow positionChanged; mpv's every audio frame is not
    // worth a wake-up.
    QTimer m_sampler;
    // The buffered position last published in a playback event.
    Duration m_publishedBuffered{0};

    // Reconnection: the clock since the stream broke off, the attempts made,
    // the wait before the next one. m_held: the attempts ran out and the
    // entry waits, nothing loaded, at its position for play().
    QElapsedTimer m_reconnectClock;
    int m_reconnectAttempts = 0;
    std::chrono::milliseconds m_reconnectBudget{0};
    QTimer m_reconnectTimer;
    bool m_held = false;
    QString m_breakReason;

    Completion m_loadDone = Completion::done();
    Completion m_seekDone = Completion::done();
};

} // namespace halvane
