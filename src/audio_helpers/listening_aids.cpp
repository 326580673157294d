/*
 * Builds the three aids over the shared handler and stores. The resume keeper gets the configured
 * write interval, and the sleep timer takes the options' clock by move.
 */
#include "audio_helpers/listening_aids.h"


namespace halvane {

ListeningAids::ListeningAids(MyAudioHandler &handler, LibraryStore &library, UserSettingsStore &settings,
                             Options options, QObject *parent)
    : QObject(parent)
    , m_resume(std::make_unique<ResumeKeeper>(handler, library, settings, options.resumeWriteInterval))
    , m_speed(std::make_unique<PlaybackSpeed>(handler, settings))
    , m_sleepTimer(std::make_unique<SleepTimer>(handler, std::move(options.clock)))
{
}

ListeningAids::~ListeningAids() = default;

} // namespace halvane
