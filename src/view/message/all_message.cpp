/*
 * Loads the All tab from the catalogue, either sorted after reading the artist name or filtered by
 * listened state, and shows each result through showRead.
 */
#include "view/message/all_message.h"

#include "common/detached.h"

using namespace Qt::StringLiterals;

namespace halvane {

AllMessage::AllMessage(QObject *parent)
    : MessageListScreen(parent)
{
    model()->setAlbum(listAlbum);
}

void AllMessage::fetchMessages(const QString &order)
{
    runDetached(_fetchMessages(order), u"loading the messages"_s, lcScreens());
}

QCoro::Task<> AllMessage::_fetchMessages(QString order)
{
    const Guard self(this);
    auto artist = readArtistName();
    co_await std::move(artist);
    // The screen may be destroyed while the source is read, so it is checked before the catalogue
    // is used.
    if (!self || !catalogue()) {
        co_return;
    }
    auto read = catalogue()->all(order.isEmpty() ? u"DESC"_s : order);
    auto shown = showRead(std::move(read));
    co_await std::move(shown);
}

QCoro::Task<> AllMessage::_switchMessages(QString code)
{
    // Any code other than the four listed changes nothing.
    if (code == u"a"_s || code == u"b"_s) {
        auto load = _fetchMessages(code == u"b"_s ? u"ASC"_s : u"DESC"_s);
        co_await std::move(load);
    } else if (code == u"c"_s || code == u"e"_s) {
        // This path skips readArtistName, unlike _fetchMessages.
        auto load = _fetchSomeMessages(code == u"c"_s ? u"yes"_s : u"no"_s);
        co_await std::move(load);
    }
}

QCoro::Task<> AllMessage::_fetchSomeMessages(QString mode)
{
    if (!catalogue()) {
        co_return;
    }
    auto read = catalogue()->byListened(mode == u"yes"_s);
    auto shown = showRead(std::move(read));
    co_await std::move(shown);
}

} // namespace halvane
