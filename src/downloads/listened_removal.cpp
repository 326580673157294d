/*
 * Removes a finished download once its message counts as listened, when the listener's setting
 * asks for it. It follows the audio handler. Leaving the current item, or playback reaching
 * Completed, starts removeIfListened for the number and recording that were current, run detached.
 * That check reads the library asynchronously. Afterwards it still refuses while the recording is
 * current and playing.
 */
#include "downloads/listened_removal.h"

#include "audio_helpers/my_audio_handler.h"
#include "common/detached.h"
#include "common/guard.h"
#include "common/logging.h"
#include "db_helpers/db_future.h"
#include "downloads/download_queue.h"
#include "store/library_store.h"
#include "store/user_settings_store.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace halvane {

ListenedRemoval::ListenedRemoval(MyAudioHandler &handler, LibraryStore &library, UserSettingsStore &settings,
                                 DownloadQueue &downloads, QObject *parent)
    : QObject(parent)
    , m_handler(handler)
    , m_library(library)
    , m_settings(settings)
    , m_downloads(downloads)
{
    connect(&m_handler, &MyAudioHandler::mediaItemChanged, this, &ListenedRemoval::onMediaItem);
    connect(&m_handler, &MyAudioHandler::playbackStateChanged, this, &ListenedRemoval::onPlaybackState);
    // Takes the item already current, so that leaving it later is noticed.
    onMediaItem(m_handler.mediaItem());
}

void ListenedRemoval::onMediaItem(const std::optional<MediaItem> &item)
{
    const QString number = item ? item->number() : QString();
    const QString recording = item ? item->recording() : QString();
    // When the number and recording are both unchanged, nothing was left. Switching between two
    // recordings of one number counts as leaving.
    if (number == m_number && recording == m_recording) {
        return;
    }
    // The message left has ended for the listener.
    if (!m_number.isEmpty() && !m_recording.isEmpty()) {
        // This checks the item being left, before the fields move on to the new one.
        runDetached(removeIfListened(m_number, m_recording), u"removing a listened download"_s, lcLibrary());
    }
    m_number = number;
    m_recording = recording;
}

void ListenedRemoval::onPlaybackState(const PlaybackState &state)
{
    // Only the step into Completed counts; a repeated Completed report does not start a second
    // check.
    const bool completed = state.processingState == ProcessingState::Completed && m_processing != ProcessingState::Completed;
    m_processing = state.processingState;
    if (completed && !m_number.isEmpty() && !m_recording.isEmpty()) {
        runDetached(removeIfListened(m_number, m_recording), u"removing a listened download"_s, lcLibrary());
    }
}

QCoro::Task<> ListenedRemoval::removeIfListened(QString number, QString recording)
{
    // These synchronous checks come first. A download that is not Done (queued, running, paused,
    // failed or unknown) is never touched, and no database read is made for it.
    if (!m_settings.removeListenedDownloads() || m_downloads.stateOf(recording) != DownloadQueue::Done) {
        co_return;
    }
    // After the awaited read, this tells whether the object still exists.
    const Guard self(this);
    bool listened = false;
    try {
        auto read = m_library.isListened(number);
        listened = co_await std::move(read);
    } catch (const DbError &error) {
        qCWarning(lcLibrary).noquote() << u"reading whether %1 is listened failed: "_s.arg(number) + error.message();
        co_return;
    }
    if (!self || !listened) {
        co_return;
    }
    // Never while it plays: it may have become current again meanwhile.
    if (recording == m_recording && m_processing != ProcessingState::Completed
        && m_processing != ProcessingState::Idle) {
        co_return;
    }
    // remove() takes the recording key. A finished download loses its file and row, and also the
    // number's transcripts when no other recording of it is kept.
    m_downloads.remove(recording);
}

} // namespace halvane
