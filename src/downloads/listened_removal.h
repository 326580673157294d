// "Remove downloads once listened": when the setting is on, a kept
// recording whose message is marked listened loses its kept file once it
// has ended (another message became current, or playback completed) and
// never while it plays.
#pragma once

#include "platform/media_item.h"
#include "platform/playback_state.h"

#include <QObject>

#include <QCoroTask>

#include <optional>

namespace halvane {

class DownloadQueue;
class LibraryStore;
class MyAudioHandler;
class UserSettingsStore;

class ListenedRemoval : public QObject
{
    Q_OBJECT
public:
    // All four outlive this object.
    ListenedRemoval(MyAudioHandler &handler, LibraryStore &library, UserSettingsStore &settings,
                    DownloadQueue &downloads, QObject *parent = nullptr);

private:
    void onMediaItem(const std::optional<MediaItem> &item);
    void onPlaybackState(const PlaybackState &state);
    QCoro::Task<> removeIfListened(QString number, QString recording);

    MyAudioHandler &m_handler;
    LibraryStore &m_library;
    UserSettingsStore &m_settings;
    DownloadQueue &m_downloads;
    QString m_number;
    QString m_recording;
    ProcessingState m_processing = ProcessingState::Idle;
};

} // namespace halvane
