// Position reports of the media session: while the handler plays, the current
// position every duration/800 (kept between 16 and 200 ms); nothing while
// paused or idle.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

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

    MyAudioHandler &m_handler;
    QTimer m_timer;
};

} // namespace halvane
