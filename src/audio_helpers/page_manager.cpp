#include "audio_helpers/page_manager.h"

#include "audio_helpers/my_audio_handler.h"

namespace halvane {

PageManager::PageManager(MyAudioHandler &audioHandler, QObject *parent)
    : QObject(parent)
    , m_audioHandler(audioHandler)
{
}

void PageManager::init()
{
    m_initialized = true;
}

void PageManager::dispose()
{
    m_initialized = false;
    m_audioHandler.customAction(QStringLiteral("dispose"));
}

} // namespace halvane
