// SleepTimer: pauses playback after a chosen time (5, 15, 30, 45 or 60
// minutes of listening) or at the end of the current message. The minutes
// count only while playback plays: a pause holds the time left until the
// next play. The last 10 s fade the volume out; then playback pauses, and
// the volume stays down until the next play, which restores it.
//
// Choosing again cancels the running timer (its fade too, restoring the
// volume) and starts the new choice; "off" only cancels. A play while the
// volume is faded, whether during the fade or after the timer fired, brings
// the volume back; during the fade it also cancels the timer (the listener
// is awake).
//
// The end of the message: the time left is the message's remaining length
// divided by the speed. The timer fires when that reaches zero, when the
// message plays to its end and the player moves on (playback pauses on the
// next message, at its start, or at the start of the same one when it
// repeats), or when the last message completes. A message changed by the
// listener before its end is followed instead.
//
// The clock is injectable (monotonic milliseconds), so tests need not wait
// minutes; the timer looks at it every 200 ms while it runs.
#pragma once

#include "platform/media_item.h"
#include "platform/playback_state.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace halvane {

class MyAudioHandler;

class SleepTimer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the program's one, reached through ListeningAids")
    // 0: off; 5, 15, 30, 45, 60: minutes; -1: the end of the current message.
    Q_PROPERTY(int choice READ choice NOTIFY choiceChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY choiceChanged)
    // The listening time left in ms, whole seconds rounded up; -1 while it
    // is not known (off, or a message whose length is not known yet).
    Q_PROPERTY(qint64 remainingMs READ remainingMs NOTIFY remainingChanged)
    // On, with playback paused: the time left stands still.
    Q_PROPERTY(bool held READ isHeld NOTIFY heldChanged)
    Q_PROPERTY(QList<int> choices READ choices CONSTANT)
public:
    using Clock = std::function<qint64()>;
    static constexpr int off = 0;
    static constexpr int endOfMessage = -1;
    static constexpr std::chrono::milliseconds fadeLength = std::chrono::seconds(10);
    static constexpr std::chrono::milliseconds tickInterval = std::chrono::milliseconds(200);

    // The handler outlives the timer. Without a clock: the steady clock.
    explicit SleepTimer(MyAudioHandler &handler, Clock clock = {}, QObject *parent = nullptr);

    int choice() const { return m_choice; }
    bool isActive() const { return m_choice != off; }
    qint64 remainingMs() const { return m_remainingMs; }
    bool isHeld() const { return isActive() && !m_playing; }
    // Off, 5, 15, 30, 45, 60 minutes and the end of the message, in menu order.
    static QList<int> choices();

    // One of choices(); anything else is ignored.
    Q_INVOKABLE void choose(int choice);

Q_SIGNALS:
    void choiceChanged();
    void remainingChanged();
    void heldChanged();
    // The timer paused playback.
    void fired();

private:
    void tick();
    void onPlaybackState(const PlaybackState &state);
    void onMediaItem(const std::optional<MediaItem> &item);
    void onPosition(std::chrono::microseconds position);
    // The listening time left now; nothing while unknown.
    std::optional<qint64> timeLeft() const;
    void fire();
    void setChoice(int choice);
    void setPlaying(bool playing);
    void setRemaining(qint64 ms);
    void restoreVolume();

    MyAudioHandler &m_handler;
    Clock m_clock;
    QTimer m_ticker;
    int m_choice = off;
    // A choice of minutes: the time that was left when playback last
    // started or stopped, and since when it has been playing (none while
    // paused).
    qint64 m_leftMs = 0;
    std::optional<qint64> m_playingSince;
    qint64 m_remainingMs = -1;
    // The volume is down because of us: fading, or left down after firing.
    bool m_fading = false;
    bool m_faded = false;
    bool m_playing = false;
    QString m_number;
    // How much of the current message was left at the last look (media time).
    std::optional<std::chrono::microseconds> m_messageLeft;
};

} // namespace halvane
