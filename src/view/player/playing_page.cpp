/*
 * Keeps the listened and favourite marks of the message whose number is set, reading both from the
 * library store when the page opens and toggling them on request. setNumber stores the number and
 * then calls reload, and open starts the read detached. The read's result reaches the page only
 * through the two private setters, which signal only on a real change. The toggles issue the store
 * write and set the shown mark straight after, without awaiting the write.
 */
#include "view/player/playing_page.h"

#include "common/detached.h"

using namespace Qt::StringLiterals;

namespace halvane {

PlayingPage::PlayingPage(QObject *parent)
    : Screen(parent)
{
}

void PlayingPage::setNumber(const QString &number)
{
    // Same number: no signal and no second read.
    if (m_number == number) {
        return;
    }
    m_number = number;
    Q_EMIT numberChanged();
    reload();
}

void PlayingPage::open()
{
    runDetached(_fetchFavoriteListened(), u"reading the marks"_s, lcScreens());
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

namespace {

struct Marks {
    bool listened = false;
    bool favourite = false;
};

// The number is taken by value, so the coroutine keeps its own copy across its suspensions.
QCoro::Task<Marks> readMarks(LibraryStore &library, QString number)
{
    // Both issued before either is awaited: they run one after the other.
    auto listenedQuery = library.isListened(number);
    auto favouriteQuery = library.isFavourite(number);
    Marks marks;
    marks.listened = co_await std::move(listenedQuery);
    marks.favourite = co_await std::move(favouriteQuery);
    co_return marks;
}

} // namespace

QCoro::Task<> PlayingPage::_fetchFavoriteListened()
{
    // With no store or no number, both marks show false.
    if (!m_library || m_number.isEmpty()) {
        // Overtakes any read still under way.
        m_loads.next();
        setListened(false);
        setFavourite(false);
        co_return;
    }
    // A result for a message that is no longer playing is dropped.
    auto read = readMarks(*m_library, m_number);
    auto shown = showLatest(m_loads, std::move(read), u"reading the marks of %1"_s.arg(m_number), [this](Marks marks) {
        setListened(marks.listened);
        setFavourite(marks.favourite);
    });
    co_await std::move(shown);
}

void PlayingPage::_fetchFavorite()
{
    // Without a store and a number there is nothing to toggle.
    if (!m_library || m_number.isEmpty()) {
        return;
    }
    // The toggle goes from the shown mark: a shown favourite is removed and then shown as false,
    // otherwise it is added and shown as true.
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
