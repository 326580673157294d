// The listener's aids beyond the catalogue app's player: resuming where a
// message stopped, the playback speed and the sleep timer, as one service
// that QML reaches as `ListeningAids`. Built once at start-up, after the
// audio handler and the stores it uses; it reads our own settings then.
#pragma once

#include "audio_helpers/playback_speed.h"
#include "audio_helpers/resume_keeper.h"
#include "audio_helpers/sleep_timer.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace halvane {

class LibraryStore;
class MyAudioHandler;
class UserSettingsStore;

class ListeningAids : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(halvane::ResumeKeeper *resume READ resume CONSTANT)
    Q_PROPERTY(halvane::PlaybackSpeed *speed READ speed CONSTANT)
    Q_PROPERTY(halvane::SleepTimer *sleepTimer READ sleepTimer CONSTANT)
public:

    struct Options {
        std::chrono::milliseconds resumeWriteInterval = ResumeKeeper::defaultWriteInterval;
        SleepTimer::Clock clock;
    };

    // All three outlive this.
    ListeningAids(MyAudioHandler &handler, LibraryStore &library, UserSettingsStore &settings, Options options,
                  QObject *parent = nullptr);
    ListeningAids(MyAudioHandler &handler, LibraryStore &library, UserSettingsStore &settings,
                  QObject *parent = nullptr)
        : ListeningAids(handler, library, settings, Options{}, parent)
    {
    }
    ~ListeningAids() override;

    ResumeKeeper *resume() const { return m_resume.get(); }
    PlaybackSpeed *speed() const { return m_speed.get(); }
    SleepTimer *sleepTimer() const { return m_sleepTimer.get(); }

private:
    std::unique_ptr<ResumeKeeper> m_resume;
    std::unique_ptr<PlaybackSpeed> m_speed;
    std::unique_ptr<SleepTimer> m_sleepTimer;
};

} // namespace halvane
