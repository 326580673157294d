#include "view/playlist/playlist_screen.h"

#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

void logFailure(const QString &what, const std::exception &error)
{
    qCWarning(lcScreens).noquote() << what + u" failed: "_s + QString::fromUtf8(error.what());
}

} // namespace

PlaylistScreen::PlaylistScreen(QObject *parent)
    : QObject(parent)
{
}

void PlaylistScreen::setLibrary(LibraryStore *library)
{
    if (m_library == library) {
        return;
    }
    m_library = library;
    Q_EMIT libraryChanged();
    loadWhenReady();
}

void PlaylistScreen::setNameText(const QString &text)
{
    if (m_nameText == text) {
        return;
    }
    m_nameText = text;
    Q_EMIT nameTextChanged();
}

void PlaylistScreen::componentComplete()
{
    m_complete = true;
    loadWhenReady();
}

void PlaylistScreen::loadWhenReady()
{
    if (m_complete && m_library && !m_opened) {
        m_opened = true;
        reload();
    }
}

void PlaylistScreen::reload()
{
    if (m_opened) {
        _loadList();
    }
}

QCoro::Task<> PlaylistScreen::_loadList()
{
    QPointer<PlaylistScreen> self(this);
    QPointer<LibraryStore> library = m_library;
    if (!library) {
        co_return;
    }
    try {
        auto read = library->playlistCounts();
        QList<LibraryStore::PlaylistCount> lists = co_await std::move(read);
        if (self) {
            m_model.setLists(std::move(lists));
        }
    } catch (const std::exception &error) {
        logFailure(u"loading the playlists"_s, error);
    }
    if (self) {
        Q_EMIT loaded();
    }
}

QCoro::Task<> PlaylistScreen::_addList()
{
    QPointer<PlaylistScreen> self(this);
    QPointer<LibraryStore> library = m_library;
    const QString name = m_nameText;
    if (!library || name.isEmpty() || name.size() > LibraryStore::maximumNameLength) {
        co_return;
    }
    auto added = library->addPlaylist(name);
    co_await std::move(added);
    if (self) {
        auto load = _loadList();
        co_await std::move(load);
    }
}

PlayList::PlayList(QObject *parent)
    : PlaylistScreen(parent)
{
}

QCoro::Task<> PlayList::_delPlaylist(QString name)
{
    QPointer<PlayList> self(this);
    QPointer<LibraryStore> store = library();
    if (!store) {
        co_return;
    }
    try {
        auto deleted = store->deletePlaylist(name);
        co_await std::move(deleted);
    } catch (const std::exception &error) {
        logFailure(u"deleting the playlist"_s, error);
        co_return;
    }
    if (self) {
        auto load = _loadList();
        co_await std::move(load);
    }
}

PlayListAdd::PlayListAdd(QObject *parent)
    : PlaylistScreen(parent)
{
}

void PlayListAdd::setNumber(const QString &number)
{
    if (m_number == number) {
        return;
    }
    m_number = number;
    Q_EMIT numberChanged();
}

QCoro::Task<> PlayListAdd::_addSong(QString name)
{
    QPointer<PlayListAdd> self(this);
    QPointer<LibraryStore> store = library();
    const QString message = m_number;
    if (!store) {
        co_return;
    }
    try {
        auto added = store->addToPlaylist(name, message);
        co_await std::move(added);
    } catch (const std::exception &error) {
        logFailure(u"adding to the playlist"_s, error);
        co_return;
    }
    if (self) {
        auto load = _loadList();
        co_await std::move(load);
    }
}

} // namespace halvane
