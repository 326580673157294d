// Position reports of the media session: while the handler plays, the current
// position every duration/800 (kept between 16 and 200 ms); no periodic
// reports while paused or idle. Besides, whenever the handler publishes a
// playback state or a media item (a seek, a completion, a pause, a new entry,
// a stop) the position is reported once if it moved since the last report, so
// the last report is never stale while nothing plays.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

namespace halvane {

class MyAudioHandler;

class PositionReporter : public QObject
{
    Q_OBJECT
public:
    explicit PositionReporter(MyAudioHandler &handler, QObject *parent = nullptr);

    // The report interval for a duration (none or zero: the longest).
    static std::chrono::milliseconds intervalFor(std::optional<std::chrono::microseconds> duration);

    bool isReporting() const { return m_timer.isActive(); }
    std::chrono::milliseconds interval() const { return m_timer.intervalAsDuration(); }

Q_SIGNALS:
    void positionReported(std::chrono::microseconds position);

private:
    void update();
    void report();

    MyAudioHandler &m_handler;
    QTimer m_timer;
    std::optional<std::chrono::microseconds> m_lastReported;
};

} // namespace halvane
