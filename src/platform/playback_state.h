// The playback state that the audio handler publishes to the media session
// and to the player state.
#pragma once

#include "platform/player_types.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <chrono>
#include <optional>

namespace halvane {

enum class MediaAction { SkipToPrevious, Play, Pause, Stop, SkipToNext, Seek };
enum class RepeatMode { None, One, All, Group };
enum class ShuffleMode { None, All, Group };

struct MediaControl {
    MediaAction action;
    QString label;
    friend bool operator==(const MediaControl &, const MediaControl &) = default;
};

struct PlaybackState {
    ProcessingState processingState = ProcessingState::Idle;
    QList<MediaControl> controls;
    QList<MediaAction> systemActions;
    QList<int> compactViewIndices;
    RepeatMode repeatMode = RepeatMode::None;
    ShuffleMode shuffleMode = ShuffleMode::None;
    bool playing = false;
    std::chrono::microseconds updatePosition{0};
    std::chrono::microseconds bufferedPosition{0};
    double speed = 1.0;
    std::optional<int> queueIndex;
    // The stream broke off and the player is opening it again (the player's own value).
    bool reconnecting = false;
    friend bool operator==(const PlaybackState &, const PlaybackState &) = default;
};

} // namespace halvane

Q_DECLARE_METATYPE(halvane::PlaybackState)
