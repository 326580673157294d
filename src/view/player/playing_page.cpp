#include "view/player/playing_page.h"

#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

PlayingPage::PlayingPage(QObject *parent)
    : QObject(parent)
{
}

void PlayingPage::setLibrary(LibraryStore *library)
{
    if (m_library == library) {
        return;
    }
    m_library = library;
    Q_EMIT libraryChanged();
    _fetchFavoriteListened();
}

void PlayingPage::setNumber(const QString &number)
{
    if (m_number == number) {
        return;
    }
    m_number = number;
    Q_EMIT numberChanged();
    _fetchFavoriteListened();
}

void PlayingPage::setListened(bool value)
{
    if (m_listened != value) {
        m_listened = value;
        Q_EMIT listenedChanged();
    }
}

void PlayingPage::setFavourite(bool value)
{
    if (m_favourite != value) {
        m_favourite = value;
        Q_EMIT favouriteChanged();
    }
}

QCoro::Task<> PlayingPage::_fetchFavoriteListened()
{
    QPointer<PlayingPage> self(this);
    QPointer<LibraryStore> library = m_library;
    const quint64 generation = ++m_generation;
    const QString number = m_number;
    if (!library || number.isEmpty()) {
        setListened(false);
        setFavourite(false);
        co_return;
    }
    try {
        auto listenedQuery = library->isListened(number);
        const bool listened = co_await std::move(listenedQuery);
        // A result for a message that is no longer playing is dropped.
        if (!self || !library || generation != m_generation) {
            co_return;
        }
        setListened(listened);
        auto favouriteQuery = library->isFavourite(number);
        const bool favourite = co_await std::move(favouriteQuery);
        if (!self || generation != m_generation) {
            co_return;
        }
        setFavourite(favourite);
        Q_EMIT flagsLoaded();
    } catch (const std::exception &error) {
        qCWarning(lcScreens).noquote() << u"reading the marks of %1"_s.arg(number) + u" failed: "_s + QString::fromUtf8(error.what());
    }
}

void PlayingPage::_fetchFavorite()
{
    if (!m_library || m_number.isEmpty()) {
        return;
    }
    if (m_favourite) {
        m_library->removeFavourite(m_number);
        setFavourite(false);
    } else {
        m_library->addFavourite(m_number);
        setFavourite(true);
    }
}

void PlayingPage::_fetchListened()
{
    if (!m_library || m_number.isEmpty()) {
        return;
    }
    if (m_listened) {
        m_library->unmarkListened(m_number);
        setListened(false);
    } else {
        m_library->markListened(m_number);
        setListened(true);
    }
}

} // namespace halvane
