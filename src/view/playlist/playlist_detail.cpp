/*
 * Loads one playlist's messages and edits the playlist through the library store. The playlist's
 * numbers come from the library and the messages for them from the catalogue, and showRead hands
 * the result to the list. Each edit passes the store's change to changeThen with _fetchMessages as
 * the follow-up, so the list is loaded again. A name change reloads only once a load has got past
 * its checks, which m_fetched records.
 */
#include "view/playlist/playlist_detail.h"

#include "common/detached.h"
#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

PlaylistDetail::PlaylistDetail(QObject *parent)
    : MessageListScreen(parent)
{
}

void PlaylistDetail::setName(const QString &name)
{
    if (m_name == name) {
        return;
    }
    m_name = name;
    // The name also serves as the model's album, so both signals go out.
    model()->setAlbum(name);
    Q_EMIT nameChanged();
    Q_EMIT albumChanged();
    // Another playlist on a screen that has loaded: show that one.
    if (m_fetched) {
        fetchMessages();
    }
}

void PlaylistDetail::fetchMessages()
{
    runDetached(_fetchMessages(), u"loading the playlist"_s, lcScreens());
}

void PlaylistDetail::delOneSongInList(const QString &number)
{
    runDetached(_delOneSongInList(number), u"removing the message from the playlist"_s, lcScreens());
}

void PlaylistDetail::delOneListAll()
{
    runDetached(_delOneListAll(), u"clearing the playlist"_s, lcScreens());
}

namespace {

// The playlist's messages that the catalogue holds, by ascending id.
QCoro::Task<QList<Message>> readPlaylist(Guard<LibraryStore> library, Guard<CatalogueStore> catalogue, QString name)
{
    auto numbersRead = library->playlistNumbers(name);
    QStringList numbers = co_await std::move(numbersRead);
    // The catalogue is tested again after the first await, because it may have been destroyed in
    // the meantime; an empty list is returned then.
    if (!catalogue) {
        co_return QList<Message>{};
    }
    auto messagesRead = catalogue->byNumbers(std::move(numbers));
    co_return co_await std::move(messagesRead);
}

} // namespace

QCoro::Task<> PlaylistDetail::_fetchMessages()
{
    // Guarding this lets the code tell, after the await, whether the screen still exists before it
    // touches any member.
    const Guard self(this);
    auto artist = readArtistName();
    co_await std::move(artist);
    if (!self || !m_library || !catalogue()) {
        co_return;
    }
    // Set before the read, so a later setName reloads even if this read fails.
    m_fetched = true;
    // The name is copied into the coroutine, so a later setName does not change this read.
    auto read = readPlaylist(Guard(m_library.get()), Guard(catalogue()), m_name);
    auto shown = showRead(std::move(read));
    co_await std::move(shown);
}

QCoro::Task<> PlaylistDetail::_delOneSongInList(QString number)
{
    // Without a library nothing is removed and no reload happens.
    if (!m_library) {
        co_return;
    }
    auto removal = m_library->removeFromPlaylist(m_name, number);
    auto done = changeThen(std::move(removal), u"removing the message from the playlist"_s,
                           [this] { return _fetchMessages(); });
    co_await std::move(done);
}

QCoro::Task<> PlaylistDetail::_delOneListAll()
{
    if (!m_library) {
        co_return;
    }
    auto removal = m_library->clearPlaylist(m_name);
    auto done = changeThen(std::move(removal), u"clearing the playlist"_s, [this] { return _fetchMessages(); });
    co_await std::move(done);
}

QCoro::Task<> PlaylistDetail::_switchMessages(QString code)
{
    // Any other code does nothing.
    if (code == u"clean"_s) {
        auto cleared = _delOneListAll();
        co_await std::move(cleared);
    }
}

} // namespace halvane
