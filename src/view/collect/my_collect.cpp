#include "view/collect/my_collect.h"

#include "common/logging.h"
#include "db_helpers/db_future.h"

using namespace Qt::StringLiterals;

namespace halvane {

MyCollect::MyCollect(QObject *parent)
    : MessageListScreen(parent)
{
}

void MyCollect::setLibrary(LibraryStore *library)
{
    if (m_library == library) {
        return;
    }
    m_library = library;
    Q_EMIT libraryChanged();
    if (library && m_waitingForLibrary) {
        m_waitingForLibrary = false;
        _fetchMessages();
    }
}

void MyCollect::open()
{
    if (!m_library) {
        m_waitingForLibrary = true;
        return;
    }
    _fetchMessages();
}

QCoro::Task<> MyCollect::_fetchMessages()
{
    QPointer<MyCollect> self(this);
    auto artist = readArtistName();
    co_await std::move(artist);
    if (!self || !m_library || !catalogue()) {
        co_return;
    }
    QStringList numbers;
    try {
        auto read = m_library->favouriteNumbers();
        numbers = co_await std::move(read);
    } catch (const DbError &error) {
        qCWarning(lcScreens).noquote() << u"reading the favourites failed: "_s + error.message();
        if (self) {
            Q_EMIT loaded();
        }
        co_return;
    }
    if (!self || !catalogue()) {
        co_return;
    }
    // By ascending id, the catalogue's own order; a number the catalogue
    // does not hold gives no row.
    auto read = catalogue()->byNumbers(numbers);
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
    if (code == cleanChoice) {
        auto clean = _cleanAllFavorite();
        co_await std::move(clean);
    }
}

} // namespace halvane
