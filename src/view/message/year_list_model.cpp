/*
 * A flat list model over year strings. setYears replaces the list with a full reset.
 * setPlayingAlbum moves the playing mark and signals only the rows whose mark changes.
 */
#include "view/message/year_list_model.h"

namespace halvane {

YearListModel::YearListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int YearListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_years.size());
}

QVariant YearListModel::data(const QModelIndex &index, int role) const
{
    // isValid already excludes negative rows; a row past the end yields an empty value.
    if (!index.isValid() || index.row() >= m_years.size()) {
        return {};
    }
    const QString &year = m_years.at(index.row());
    switch (role) {
    case YearRole:
    case Qt::DisplayRole:
        return year;
    case PlayingRole:
        return isPlaying(year);
    case UnknownRole:
        return year.isEmpty();
    default:
        return {};
    }
}

QHash<int, QByteArray> YearListModel::roleNames() const
{
    return {{YearRole, "year"}, {PlayingRole, "playing"}, {UnknownRole, "unknown"}};
}

void YearListModel::setYears(QStringList years)
{
    beginResetModel();
    m_years = std::move(years);
    endResetModel();
    // count is announced after every reset, even when the size stayed the same.
    Q_EMIT countChanged();
}

void YearListModel::setPlayingAlbum(std::optional<QString> album)
{
    if (album == m_playingAlbum) {
        return;
    }
    // Only the rows that start or stop being marked change.
    QList<int> changed;
    // Rows marked before the change, then rows marked after it: going from "1998" to "2001"
    // notifies just those two rows. No row can match both, because the album differs.
    for (int row = 0; row < m_years.size(); ++row) {
        if (isPlaying(m_years.at(row))) {
            changed.append(row);
        }
    }
    m_playingAlbum = std::move(album);
    for (int row = 0; row < m_years.size(); ++row) {
        if (isPlaying(m_years.at(row))) {
            changed.append(row);
        }
    }
    for (int row : std::as_const(changed)) {
        Q_EMIT dataChanged(index(row), index(row), {PlayingRole});
    }
}

} // namespace halvane
