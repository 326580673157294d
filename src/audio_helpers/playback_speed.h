// PlaybackSpeed: the speed the listener chose, 0.5× to 3.0× in steps of 0.1,
// with the pitch kept (the engine stretches time, it does not resample). The
// audio handler owns the speed in force (published in its playback state,
// kept across entries); this keeps the choice in our own database and gives
// it to the handler when it is chosen, and the stored one when it is read
// before any choice of this run (a write that completes later never
// overrides a newer choice). Positions and durations stay in the
// recording's own time.
#pragma once

#include "platform/playback_state.h"

#include <QObject>

#include <optional>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class MyAudioHandler;
class UserSettingsStore;

class PlaybackSpeed : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the program's one, reached through ListeningAids")
    // The speed in force, as the handler publishes it.
    Q_PROPERTY(double speed READ speed NOTIFY speedChanged)
    Q_PROPERTY(double minimum READ minimum CONSTANT)
    Q_PROPERTY(double maximum READ maximum CONSTANT)
    Q_PROPERTY(double step READ step CONSTANT)
public:
    // Both outlive this.
    PlaybackSpeed(MyAudioHandler &handler, UserSettingsStore &settings, QObject *parent = nullptr);

    double speed() const { return m_speed; }
    static double minimum() { return 0.5; }
    static double maximum() { return 3.0; }
    static double step() { return 0.1; }
    // The nearest step within the range.
    static double snapped(double speed);

    // Applies the speed at once and stores it (not waited for).
    Q_INVOKABLE void setSpeed(double speed);
    Q_INVOKABLE void slower() { setSpeed(m_speed - step()); }
    Q_INVOKABLE void faster() { setSpeed(m_speed + step()); }

Q_SIGNALS:
    void speedChanged();

private:
    void onPlaybackState(const PlaybackState &state);
    void applyStored();

    MyAudioHandler &m_handler;
    UserSettingsStore &m_settings;
    double m_speed = 1.0;
    // The last speed chosen in this run, once one is.
    std::optional<double> m_chosen;
};

} // namespace halvane
