/*
 * Screens that list playlists through the library store. PlaylistScreen loads the name and count
 * of each playlist into its model and creates new playlists from the typed name. PlayList adds
 * deletion, and PlayListAdd adds a message to a chosen playlist. Each change goes to the store and
 * then passes _loadList to changeThen, so the counts are read again after the write.
 */
#include "view/playlist/playlist_screen.h"

#include "common/detached.h"
#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

PlaylistScreen::PlaylistScreen(QObject *parent)
    : Screen(parent)
{
}

void PlaylistScreen::setNameText(const QString &text)
{
    if (m_nameText == text) {
        return;
    }
    m_nameText = text;
    Q_EMIT nameTextChanged();
}

void PlaylistScreen::loadList()
{
    runDetached(_loadList(), u"loading the playlists"_s, lcScreens());
}

void PlaylistScreen::addList()
{
    runDetached(_addList(), u"creating a playlist"_s, lcScreens());
}

QCoro::Task<> PlaylistScreen::_loadList()
{
    if (!m_library) {
        co_return;
    }
    // The result replaces the model through setLists, which keeps the rows in place when the names
    // are unchanged.
    auto read = m_library->playlistCounts();
    auto shown = show(std::move(read), u"loading the playlists"_s,
                      [this](QList<LibraryStore::PlaylistCount> lists) { m_model.setLists(std::move(lists)); });
    co_await std::move(shown);
}

QCoro::Task<> PlaylistScreen::_addList()
{
    const QString name = m_nameText;
    // An empty or too long name is skipped with no reload; the typed text itself is never cleared
    // here.
    if (!m_library || name.isEmpty() || name.size() > LibraryStore::maximumNameLength) {
        co_return;
    }
    // The store prints a failed write; the list is loaded again all the same.
    auto added = m_library->addPlaylist(name);
    auto done = changeThen(std::move(added), u"creating a playlist"_s, [this] { return _loadList(); });
    co_await std::move(done);
}

PlayList::PlayList(QObject *parent)
    : PlaylistScreen(parent)
{
}

void PlayList::delPlaylist(const QString &name)
{
    runDetached(_delPlaylist(name), u"deleting the playlist"_s, lcScreens());
}

QCoro::Task<> PlayList::_delPlaylist(QString name)
{
    // Without a store nothing is deleted and nothing is reloaded.
    if (!library()) {
        co_return;
    }
    auto deleted = library()->deletePlaylist(name);
    auto done = changeThen(std::move(deleted), u"deleting the playlist"_s, [this] { return _loadList(); });
    co_await std::move(done);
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
    // A new number does not reload, since the list shows every playlist whichever message is
    // chosen.
    m_number = number;
    Q_EMIT numberChanged();
}

void PlayListAdd::addSong(const QString &name)
{
    runDetached(_addSong(name), u"adding to the playlist"_s, lcScreens());
}

QCoro::Task<> PlayListAdd::_addSong(QString name)
{
    if (!library()) {
        co_return;
    }
    // Whether it was added or already there, the list is loaded again.
    auto added = library()->addToPlaylist(name, m_number);
    auto done = changeThen(std::move(added), u"adding to the playlist"_s, [this] { return _loadList(); });
    co_await std::move(done);
}

} // namespace halvane
