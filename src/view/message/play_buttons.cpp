#include "view/message/play_buttons.h"

#include "common/logging.h"

#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace halvane {

PlayButtons::PlayButtons(QObject *parent)
    : MessageListScreen(parent)
{
}

QCoro::Task<bool> PlayButtons::_fetchMessages()
{
    QPointer<PlayButtons> self(this);
    auto artist = readArtistName();
    co_await std::move(artist);
    if (!self || !catalogue()) {
        co_return false;
    }
    try {
        auto read = catalogue()->all(u"DESC"_s);
        QList<Message> messages = co_await std::move(read);
        if (!self) {
            co_return false;
        }
        model()->setMessages(std::move(messages));
    } catch (const std::exception &error) {
        qCWarning(lcScreens).noquote() << u"loading the messages failed: "_s + QString::fromUtf8(error.what());
        if (self) {
            Q_EMIT loaded();
        }
        co_return false;
    }
    Q_EMIT loaded();
    co_return true;
}

QCoro::Task<int> PlayButtons::_playMessages()
{
    QPointer<PlayButtons> self(this);
    auto fetch = _fetchMessages();
    const bool fetched = co_await std::move(fetch);
    if (!fetched || !self || model()->count() == 0) {
        co_return -1;
    }
    // The process-wide generator is seeded by the system: a new draw every run.
    const int index = int(QRandomGenerator::global()->bounded(quint32(model()->count())));
    play(index);
    co_return index;
}

} // namespace halvane
