/*
 * List model of playlist names with their entry counts. setLists compares the new names, in order,
 * with the current ones. When they match it patches the changed counts with dataChanged; otherwise
 * it resets the whole model, and countChanged fires only when the size differs. names and counts
 * return the two columns as plain lists.
 */
#include "view/playlist/playlist_list_model.h"

using namespace Qt::StringLiterals;

namespace halvane {

PlaylistListModel::PlaylistListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int PlaylistListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lists.size());
}

QVariant PlaylistListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index or a row past the list yields an empty value.
    if (!index.isValid() || index.row() >= m_lists.size()) {
        return {};
    }
    const auto &list = m_lists.at(index.row());
    switch (role) {
    case NameRole:
        return list.name;
    case EntriesRole:
        return list.count;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlaylistListModel::roleNames() const
{
    return {{NameRole, "name"}, {EntriesRole, "entries"}};
}

void PlaylistListModel::setLists(QList<LibraryStore::PlaylistCount> lists)
{
    // The same playlists with other counts change in place: the view keeps
    // its rows, its scroll position and the focus.
    if (names() == [&] {
            QStringList names;
            for (const auto &list : lists) {
                names.append(list.name);
            }
            return names;
        }()) {
        // Equal name lists mean equal sizes, so row indexes both lists: counts 3,5 followed by 3,6
        // signal only row 1.
        for (qsizetype row = 0; row < lists.size(); ++row) {
            if (m_lists.at(row).count != lists.at(row).count) {
                m_lists[row].count = lists.at(row).count;
                const QModelIndex changed = index(int(row));
                Q_EMIT dataChanged(changed, changed, {EntriesRole});
            }
        }
        return;
    }
    // Compared before lists is moved into m_lists.
    const bool countChanges = lists.size() != m_lists.size();
    beginResetModel();
    m_lists = std::move(lists);
    endResetModel();
    if (countChanges) {
        Q_EMIT countChanged();
    }
}

QStringList PlaylistListModel::names() const
{
    QStringList names;
    for (const auto &list : m_lists) {
        names.append(list.name);
    }
    return names;
}

QList<qint64> PlaylistListModel::counts() const
{
    QList<qint64> counts;
    for (const auto &list : m_lists) {
        counts.append(list.count);
    }
    return counts;
}

} // namespace halvane
