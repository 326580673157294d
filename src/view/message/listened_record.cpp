#include "view/message/listened_record.h"

#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

ListenedRecord::ListenedRecord(QObject *parent)
    : QObject(parent)
{
}

void ListenedRecord::setCatalogue(CatalogueStore *catalogue)
{
    if (m_catalogue == catalogue) {
        return;
    }
    m_catalogue = catalogue;
    Q_EMIT catalogueChanged();
    loadWhenReady();
}

void ListenedRecord::setLibrary(LibraryStore *library)
{
    if (m_library == library) {
        return;
    }
    m_library = library;
    Q_EMIT libraryChanged();
    loadWhenReady();
}

void ListenedRecord::componentComplete()
{
    m_complete = true;
    loadWhenReady();
}

void ListenedRecord::loadWhenReady()
{
    if (m_complete && m_catalogue && m_library && !m_opened) {
        m_opened = true;
        _fetchMessages();
    }
}

void ListenedRecord::fetchMessages()
{
    if (m_complete && m_catalogue && m_library) {
        m_opened = true;
        _fetchMessages();
    }
}

QCoro::Task<> ListenedRecord::_fetchMessages()
{
    QPointer<ListenedRecord> self(this);
    QPointer<CatalogueStore> catalogue = m_catalogue;
    QPointer<LibraryStore> library = m_library;
    if (!catalogue || !library) {
        co_return;
    }
    qint64 total = 0;
    qint64 listened = 0;
    try {
        auto totalRead = catalogue->count();
        total = co_await std::move(totalRead);
        if (!self || !library) {
            co_return;
        }
        auto listenedRead = library->listenedCount();
        listened = co_await std::move(listenedRead);
    } catch (const std::exception &error) {
        qCWarning(lcScreens).noquote() << u"reading the listened counts failed: "_s + QString::fromUtf8(error.what());
        if (self) {
            Q_EMIT loaded();
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    m_total = int(total);
    m_listened = int(listened);
    // With an empty catalogue the bar is full, as at the start, whatever
    // it showed for the catalogue before.
    m_ratio = total != 0 ? double(listened) / double(total) : 1.0;
    Q_EMIT countsChanged();
    Q_EMIT loaded();
}

} // namespace halvane
