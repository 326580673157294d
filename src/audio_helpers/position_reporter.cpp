/*
 * Emits the handler's position on a precise timer while the handler plays and is not released. It
 * also emits once more whenever a state or item change finds that the position moved. update() is
 * the one place that sets the interval and starts or stops the timer. report() remembers the last
 * emitted position so update() can skip repeats.
 */
#include "audio_helpers/position_reporter.h"

#include "audio_helpers/my_audio_handler.h"
#include "platform/audio_player.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace halvane {

PositionReporter::PositionReporter(MyAudioHandler &handler, QObject *parent)
    : QObject(parent)
    , m_handler(handler)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PositionReporter::report);
    connect(&handler, &MyAudioHandler::playbackStateChanged, this, &PositionReporter::update);
    connect(&handler, &MyAudioHandler::mediaItemChanged, this, &PositionReporter::update);
    update();
}

std::chrono::milliseconds PositionReporter::intervalFor(std::optional<std::chrono::microseconds> duration)
{
    if (!duration || *duration <= 0us) {
        return 200ms;
    }
    // Example: 60 s gives 75 ms. 10 s gives 12.5 ms, cut to 12 and raised to 16 ms. 3 minutes
    // gives 225 ms, lowered to 200 ms.
    const auto step = std::chrono::duration_cast<std::chrono::milliseconds>(*duration / 800);
    return std::clamp<std::chrono::milliseconds>(step, 16ms, 200ms);
}

void PositionReporter::update()
{
    const auto &item = m_handler.mediaItem();
    const auto duration = item ? item->duration : std::nullopt;
    m_timer.setInterval(intervalFor(duration));
    if (m_handler.playbackState().playing && !m_handler.isReleased()) {
        // A freshly started timer reports at once, so the first position does not wait a whole
        // interval; the return skips the moved-check since report just ran.
        if (!m_timer.isActive()) {
            m_timer.start();
            report();
            return;
        }
    } else {
        m_timer.stop();
    }
    // m_lastReported starts empty, so the first check always reports.
    if (m_handler.position() != m_lastReported) {
        report();
    }
}

void PositionReporter::report()
{
    const std::chrono::microseconds position = m_handler.position();
    m_lastReported = position;
    Q_EMIT positionReported(position);
}

} // namespace halvane
