/*
 * Loads the favourites screen's list and carries out its removals. fetchMessages and fetchFavorite
 * start coroutines without waiting for them. _fetchMessages first reads the preacher's name, then
 * reads the favourite numbers from the library and their messages from the catalogue, and hands
 * that read to showRead. Each removal calls the library first and then runs _fetchMessages again,
 * so the shown list follows the change.
 */
#include "view/collect/my_collect.h"

#include "common/detached.h"
#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

MyCollect::MyCollect(QObject *parent)
    : MessageListScreen(parent)
{
    // Tying the model to "collect" means a row is marked as playing only when the player's item
    // came from this list's album.
    model()->setAlbum(listAlbum);
}

namespace {

// The favourites by ascending id, the catalogue's own order; a number the
// catalogue does not hold gives no row.
QCoro::Task<QList<Message>> readFavourites(Guard<LibraryStore> library, Guard<CatalogueStore> catalogue)
{
    auto numbersRead = library->favouriteNumbers();
    const QStringList numbers = co_await std::move(numbersRead);
    // The catalogue is a guarded pointer and may be gone once the numbers arrive; the empty list
    // then replaces the shown rows.
    if (!catalogue) {
        co_return QList<Message>{};
    }
    auto messagesRead = catalogue->byNumbers(numbers);
    co_return co_await std::move(messagesRead);
}

} // namespace

void MyCollect::fetchMessages()
{
    runDetached(_fetchMessages(), u"loading the favourites"_s, lcScreens());
}

void MyCollect::fetchFavorite(const QString &number)
{
    runDetached(_fetchFavorite(number), u"removing a favourite"_s, lcScreens());
}

QCoro::Task<> MyCollect::_fetchMessages()
{
    const Guard self(this);
    auto artist = readArtistName();
    co_await std::move(artist);
    // The await may outlive the screen or its stores, so the read starts only if all three are
    // still there.
    if (!self || !m_library || !catalogue()) {
        co_return;
    }
    auto read = readFavourites(Guard(m_library.get()), Guard(catalogue()));
    auto shown = showRead(std::move(read));
    co_await std::move(shown);
}

QCoro::Task<> MyCollect::_fetchFavorite(QString number)
{
    if (!m_library) {
        co_return;
    }
    // The read below is issued after the removal, so it sees it.
    m_library->removeFavourite(number);
    // The reload is awaited, so this task ends only once the list is shown again.
    auto load = _fetchMessages();
    co_await std::move(load);
}

QCoro::Task<> MyCollect::_cleanAllFavorite()
{
    if (!m_library) {
        co_return;
    }
    m_library->clearFavourites();
    auto load = _fetchMessages();
    co_await std::move(load);
}

QCoro::Task<> MyCollect::_switchMessages(QString code)
{
    // Any other code loads nothing; switchMessages has already recorded it as the choice.
    if (code == cleanChoice) {
        auto clean = _cleanAllFavorite();
        co_await std::move(clean);
    }
}

} // namespace halvane
