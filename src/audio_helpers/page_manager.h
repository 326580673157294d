// The player state that every screen observes. The home page calls init when
// it is created and dispose when it goes away; dispose releases the player.
#pragma once

#include <QObject>

namespace halvane {

class MyAudioHandler;

class PageManager : public QObject
{
    Q_OBJECT
public:
    explicit PageManager(MyAudioHandler &audioHandler, QObject *parent = nullptr);

    Q_INVOKABLE void init();
    Q_INVOKABLE void dispose();

    bool isInitialized() const { return m_initialized; }

private:
    MyAudioHandler &m_audioHandler;
    bool m_initialized = false;
};

} // namespace halvane
