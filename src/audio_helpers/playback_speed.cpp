/*
 * Mirrors the handler's playback speed for listeners and applies the stored speed setting until a
 * speed has been chosen in this run. A choice is snapped, sent to the handler and written to the
 * settings in the background. Once m_chosen is set, setting changes, including the echo of those
 * writes, no longer reach the handler.
 */
#include "audio_helpers/playback_speed.h"

#include "audio_helpers/my_audio_handler.h"
#include "common/detached.h"
#include "common/logging.h"
#include "store/user_settings_store.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace halvane {

PlaybackSpeed::PlaybackSpeed(MyAudioHandler &handler, UserSettingsStore &settings, QObject *parent)
    : QObject(parent)
    , m_handler(handler)
    , m_settings(settings)
    , m_speed(handler.playbackState().speed)
{
    // Connected before applyStored, so any state the handler publishes in response to it is
    // mirrored in m_speed.
    connect(&m_handler, &MyAudioHandler::playbackStateChanged, this, &PlaybackSpeed::onPlaybackState);
    connect(&m_settings, &UserSettingsStore::playbackSpeedChanged, this, &PlaybackSpeed::applyStored);
    applyStored();
}

double PlaybackSpeed::snapped(double speed)
{
    // A NaN or infinite value becomes normal speed instead of going through the clamp.
    if (!std::isfinite(speed)) {
        return 1.0;
    }
    // The speed is clamped into minimum() to maximum() and counted in whole steps.
    const double steps = std::round(std::clamp(speed, minimum(), maximum()) / step());
    return std::round(steps) / 10.0;
}

void PlaybackSpeed::applyStored()
{
    if (m_chosen) {
        return; // a choice of this run is newer than anything stored
    }
    const double stored = snapped(m_settings.playbackSpeed());
    // The handler is called only when its published speed differs.
    if (stored != m_handler.playbackState().speed) {
        m_handler.setSpeed(stored);
    }
}

void PlaybackSpeed::setSpeed(double speed)
{
    const double chosen = snapped(speed);
    if (chosen != m_handler.playbackState().speed) {
        m_handler.setSpeed(chosen);
    }
    // Stored unless it is what was last chosen (writes run in issue order,
    // so the last one stored is the last choice).
    const std::optional<double> last = std::exchange(m_chosen, chosen);
    if (chosen != last) {
        runDetached(
            [](UserSettingsStore &settings, double value) -> QCoro::Task<> {
                auto written = settings.writePlaybackSpeed(value);
                co_await std::move(written);
            }(m_settings, chosen),
            u"storing the playback speed"_s, lcPlayer());
    }
}

void PlaybackSpeed::onPlaybackState(const PlaybackState &state)
{
    // Only a real change emits speedChanged; m_speed starts from the handler's speed at
    // construction.
    if (state.speed != m_speed) {
        m_speed = state.speed;
        Q_EMIT speedChanged();
    }
}

} // namespace halvane
