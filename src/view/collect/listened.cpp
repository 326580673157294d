#include "view/collect/listened.h"

#include "common/logging.h"
#include "db_helpers/db_future.h"

using namespace Qt::StringLiterals;

namespace halvane {

ListenedYearModel::ListenedYearModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int ListenedYearModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ListenedYearModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const LibraryStore::YearFigures &figures = m_years.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case YearRole:
        return figures.year;
    case ListenedRole:
        return figures.listened;
    case TotalRole:
        return figures.total;
    case RatioRole:
        return figures.total > 0 ? double(figures.listened) / double(figures.total) : 0.0;
    default:
        return {};
    }
}

QHash<int, QByteArray> ListenedYearModel::roleNames() const
{
    return {{YearRole, "year"}, {ListenedRole, "listened"}, {TotalRole, "total"}, {RatioRole, "ratio"}};
}

void ListenedYearModel::setYears(QList<LibraryStore::YearFigures> years)
{
    const bool countChanges = years.size() != m_years.size();
    beginResetModel();
    m_years = std::move(years);
    endResetModel();
    if (countChanges) {
        Q_EMIT countChanged();
    }
}

Listened::Listened(QObject *parent)
    : QObject(parent)
{
}

void Listened::setCatalogue(CatalogueStore *catalogue)
{
    if (m_catalogue == catalogue) {
        return;
    }
    m_catalogue = catalogue;
    Q_EMIT catalogueChanged();
    loadWhenReady();
}

void Listened::setLibrary(LibraryStore *library)
{
    if (m_library == library) {
        return;
    }
    m_library = library;
    Q_EMIT libraryChanged();
    loadWhenReady();
}

void Listened::componentComplete()
{
    m_complete = true;
    loadWhenReady();
}

void Listened::loadWhenReady()
{
    if (m_complete && m_catalogue && m_library && !m_opened) {
        m_opened = true;
        reload();
    }
}

void Listened::reload()
{
    // Overall figures first; neither waits for the other.
    _fetchMessages();
    _fetchYear();
}

QCoro::Task<> Listened::_fetchMessages()
{
    QPointer<Listened> self(this);
    QPointer<CatalogueStore> catalogue = m_catalogue;
    QPointer<LibraryStore> library = m_library;
    if (!catalogue || !library) {
        co_return;
    }
    const quint64 load = ++m_overallLoad;
    qint64 messages = 0;
    qint64 listened = 0;
    try {
        // Both issued before either is awaited: they run one after the other.
        auto messageCount = catalogue->count();
        auto listenedCount = library->listenedCount();
        messages = co_await std::move(messageCount);
        listened = co_await std::move(listenedCount);
    } catch (const DbError &error) {
        qCWarning(lcScreens).noquote() << u"reading the listening figures failed: "_s + error.message();
        if (self) {
            Q_EMIT overallLoaded();
        }
        co_return;
    }
    if (!self || load != m_overallLoad) {
        co_return;
    }
    m_messageCount = messages;
    m_listenedCount = listened;
    // With no catalogue the share keeps its value (at first a full bar).
    if (messages != 0) {
        m_ratio = double(listened) / double(messages);
    }
    Q_EMIT overallChanged();
    Q_EMIT overallLoaded();
}

QCoro::Task<> Listened::_fetchYear()
{
    QPointer<Listened> self(this);
    QPointer<LibraryStore> library = m_library;
    if (!library) {
        co_return;
    }
    const quint64 load = ++m_yearsLoad;
    // No year shows until all of them are gathered.
    m_years.setYears({});
    QList<LibraryStore::YearFigures> years;
    try {
        auto read = library->listenedByYear();
        years = co_await std::move(read);
    } catch (const DbError &error) {
        qCWarning(lcScreens).noquote() << u"reading the listening figures per year failed: "_s + error.message();
        if (self) {
            Q_EMIT yearsLoaded();
        }
        co_return;
    }
    if (!self || load != m_yearsLoad) {
        co_return;
    }
    m_years.setYears(std::move(years));
    Q_EMIT yearsLoaded();
}

} // namespace halvane
