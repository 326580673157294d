/*
 * Gathers the listening figures for the statistics screen and exposes them to the view. open()
 * starts _fetchMessages detached. That task empties the per-year list, reads the overall and
 * per-year figures through bothFigures, and hands them to showLatest. The showLatest callback
 * stores the overall figures and ratio and refills ListenedYearModel.
 */
#include "view/collect/listened.h"

#include "common/detached.h"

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
        // A year with no messages gives 0.0 instead of dividing by zero; 3 listened of 4 gives
        // 0.75.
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
    // Compared before the move, as m_years holds the new list after it.
    const bool countChanges = years.size() != m_years.size();
    beginResetModel();
    m_years = std::move(years);
    endResetModel();
    if (countChanges) {
        Q_EMIT countChanged();
    }
}

Listened::Listened(QObject *parent)
    : Screen(parent)
{
}

void Listened::open()
{
    runDetached(_fetchMessages(), u"reading the listening figures"_s, lcScreens());
}

namespace {

struct Statistics {
    LibraryStore::ListeningFigures overall;
    QList<LibraryStore::YearFigures> years;
};

QCoro::Task<Statistics> bothFigures(QCoro::Task<LibraryStore::ListeningFigures> overall,
                                    QCoro::Task<QList<LibraryStore::YearFigures>> years)
{
    Statistics statistics;
    // The overall figures are awaited first and the per-year ones second. If either read throws,
    // this task ends with that error.
    statistics.overall = co_await std::move(overall);
    statistics.years = co_await std::move(years);
    co_return statistics;
}

} // namespace

QCoro::Task<> Listened::_fetchMessages()
{
    // Without a library nothing is read, and the figures shown stay as they are.
    if (!m_library) {
        co_return;
    }
    // No year shows until all of them are gathered.
    m_years.setYears({});
    // Both reads issued before either is awaited: they run one after the other.
    auto overall = m_library->listeningFigures();
    auto years = m_library->listenedByYear();
    auto read = bothFigures(std::move(overall), std::move(years));
    auto shown = showLatest(m_loads, std::move(read), u"reading the listening figures"_s, [this](Statistics figures) {
        m_overall = figures.overall;
        // With no catalogue the share keeps its value (at first a full bar).
        m_ratio = figures.overall.ratio().value_or(m_ratio);
        Q_EMIT overallChanged();
        m_years.setYears(std::move(figures.years));
    });
    co_await std::move(shown);
}

} // namespace halvane
