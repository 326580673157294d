#include "audio_helpers/my_audio_handler.h"

namespace halvane {

MyAudioHandler::MyAudioHandler(QObject *parent)
    : QObject(parent)
{
}

MyAudioHandler::~MyAudioHandler() = default;

void MyAudioHandler::release()
{
    m_released = true;
}

QCoro::Task<std::unique_ptr<MyAudioHandler>> initAudioService()
{
    co_return std::make_unique<MyAudioHandler>();
}

} // namespace halvane
