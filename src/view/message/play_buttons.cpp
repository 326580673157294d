/*
 * Plays the whole catalogue from a random start. _playMessages awaits _fetchMessages, which reads
 * the artist name and then all messages, newest first, into the list model. It then draws an index
 * and calls play on it.
 */
#include "view/message/play_buttons.h"

#include "common/detached.h"
#include "common/logging.h"

#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace halvane {

PlayButtons::PlayButtons(QObject *parent)
    : MessageListScreen(parent)
{
    model()->setAlbum(listAlbum);
}

void PlayButtons::playMessages()
{
    runDetached(_playMessages(), u"playing the whole catalogue"_s, lcScreens());
}

QCoro::Task<bool> PlayButtons::_fetchMessages()
{
    const Guard self(this);
    auto artist = readArtistName();
    co_await std::move(artist);
    if (!self || !catalogue()) {
        co_return false;
    }
    bool fetched = false;
    auto read = catalogue()->all(u"DESC"_s);
    // fetched becomes true only when show hands the messages over, that is, when the read
    // succeeded; the local lives in the coroutine frame across the await.
    auto shown = show(std::move(read), u"loading the messages"_s, [this, &fetched](QList<Message> messages) {
        model()->setMessages(std::move(messages));
        fetched = true;
    });
    co_await std::move(shown);
    co_return fetched;
}

QCoro::Task<int> PlayButtons::_playMessages()
{
    const Guard self(this);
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
