/*
 * Lists one year's messages. setYear or setWithoutYear fixes what to list before the screen opens
 * and asks Screen's ready gate to load. open then reads the artist name and the year's messages
 * into the list. _switchMessages reloads the list with all, the listened or the unlistened
 * messages of the same year.
 */
#include "view/message/year_detail.h"

#include "common/detached.h"
#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

YearDetail::YearDetail(QObject *parent)
    : MessageListScreen(parent)
{
}

void YearDetail::setYear(const QString &year)
{
    if (m_year == year) {
        return;
    }
    if (isOpened()) {
        // The list, its album and the marks belong to the first year.
        qCWarning(lcScreens).noquote() << u"the year of an open year screen stays "_s + m_year;
        return;
    }
    m_year = year;
    // The model's album follows the year, so items played from this screen carry the year;
    // albumChanged tells listeners that album() has changed as well.
    model()->setAlbum(year);
    Q_EMIT yearChanged();
    Q_EMIT albumChanged();
    loadWhenReady();
}

void YearDetail::setWithoutYear(bool without)
{
    if (m_withoutYear == without) {
        return;
    }
    if (isOpened()) {
        qCWarning(lcScreens).noquote() << u"the year of an open year screen stays "_s + m_year;
        return;
    }
    m_withoutYear = without;
    Q_EMIT yearChanged();
    loadWhenReady();
}

void YearDetail::open()
{
    runDetached(_fetchMessages(), u"loading the messages"_s, lcScreens());
}

QCoro::Task<> YearDetail::_fetchMessages()
{
    const Guard self(this);
    auto artist = readArtistName();
    co_await std::move(artist);
    if (!self || !catalogue()) {
        co_return;
    }
    auto read = m_withoutYear ? catalogue()->withoutYear() : catalogue()->byYear(m_year);
    auto shown = showRead(std::move(read));
    co_await std::move(shown);
}

QCoro::Task<> YearDetail::_switchMessages(QString code)
{
    // Any other code leaves the list as it is.
    if (code == u"b"_s) {
        auto load = _fetchMessages();
        co_await std::move(load);
    } else if (code == u"c"_s || code == u"e"_s) {
        auto load = _fetchSomeMessages(code == u"c"_s ? u"yes"_s : u"no"_s);
        co_await std::move(load);
    }
}

QCoro::Task<> YearDetail::_fetchSomeMessages(QString mode)
{
    if (!catalogue()) {
        co_return;
    }
    // Only "yes" picks the listened messages, so "c" maps to true and "e" to false.
    const bool listened = mode == u"yes"_s;
    auto read = m_withoutYear ? catalogue()->withoutYearListened(listened) : catalogue()->byYearListened(m_year, listened);
    auto shown = showRead(std::move(read));
    co_await std::move(shown);
}

} // namespace halvane
