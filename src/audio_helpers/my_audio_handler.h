// The audio handler: owns the audio player and the play queue, and publishes
// the playback state, the queue and the current media item.
//
// For now it holds only its lifetime: the player engine and the media session
// are wired in by the playback work that builds on this.
#pragma once

#include <QObject>

#include <QCoroTask>

#include <memory>

namespace halvane {

class MyAudioHandler : public QObject
{
    Q_OBJECT
public:
    explicit MyAudioHandler(QObject *parent = nullptr);
    ~MyAudioHandler() override;

    bool isReleased() const { return m_released; }
    // Releases the audio player; the handler stays registered but silent.
    void release();

private:
    bool m_released = false;
};

// Starts the media session with a new audio handler and yields the handler.
QCoro::Task<std::unique_ptr<MyAudioHandler>> initAudioService();

} // namespace halvane
