#include "view/playlist/playlist_detail.h"

#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

PlaylistDetail::PlaylistDetail(QObject *parent)
    : MessageListScreen(parent)
{
}

void PlaylistDetail::setLibrary(LibraryStore *library)
{
    if (m_library == library) {
        return;
    }
    m_library = library;
    Q_EMIT libraryChanged();
    if (m_waitingForLibrary && library) {
        m_waitingForLibrary = false;
        _fetchMessages();
    } else {
        loadWhenReady();
    }
}

void PlaylistDetail::open()
{
    if (!m_library) {
        m_waitingForLibrary = true;
        return;
    }
    _fetchMessages();
}

void PlaylistDetail::setName(const QString &name)
{
    if (m_name == name) {
        return;
    }
    m_name = name;
    model()->setAlbum(name);
    Q_EMIT nameChanged();
    Q_EMIT albumChanged();
    // Another playlist on a screen that has loaded: show that one.
    if (m_fetched) {
        _fetchMessages();
    }
}

QCoro::Task<QList<Message>> PlaylistDetail::readMessages(QPointer<LibraryStore> library, QString name)
{
    QPointer<CatalogueStore> catalogueStore = catalogue();
    if (!library || !catalogueStore) {
        co_return QList<Message>{};
    }
    auto numbers = library->playlistNumbers(name);
    QStringList found = co_await std::move(numbers);
    if (!catalogueStore) {
        co_return QList<Message>{};
    }
    auto messages = catalogueStore->byNumbers(std::move(found));
    co_return co_await std::move(messages);
}

QCoro::Task<> PlaylistDetail::_fetchMessages()
{
    QPointer<PlaylistDetail> self(this);
    auto artist = readArtistName();
    co_await std::move(artist);
    if (!self || !m_library) {
        co_return;
    }
    m_fetched = true;
    auto read = readMessages(m_library, m_name);
    auto shown = showRead(std::move(read));
    co_await std::move(shown);
}

QCoro::Task<> PlaylistDetail::removeThenFetch(QCoro::Task<> removal, QString what)
{
    QPointer<PlaylistDetail> self(this);
    try {
        co_await std::move(removal);
    } catch (const std::exception &error) {
        qCWarning(lcScreens).noquote() << what + u" failed: "_s + QString::fromUtf8(error.what());
        co_return;
    }
    if (self) {
        auto load = _fetchMessages();
        co_await std::move(load);
    }
}

QCoro::Task<> PlaylistDetail::_delOneSongInList(QString number)
{
    if (!m_library) {
        co_return;
    }
    auto removal = m_library->removeFromPlaylist(m_name, number);
    auto done = removeThenFetch(std::move(removal), u"removing the message from the playlist"_s);
    co_await std::move(done);
}

QCoro::Task<> PlaylistDetail::_delOneListAll()
{
    if (!m_library) {
        co_return;
    }
    auto removal = m_library->clearPlaylist(m_name);
    auto done = removeThenFetch(std::move(removal), u"clearing the playlist"_s);
    co_await std::move(done);
}

QCoro::Task<> PlaylistDetail::_switchMessages(QString code)
{
    if (code == u"clean"_s) {
        auto cleared = _delOneListAll();
        co_await std::move(cleared);
    }
}

} // namespace halvane
