/*
 * Presents the publisher's queue as a flat list model with a playing flag on each row.
 * setPublisher resets the model to the publisher's queue and follows its queueChanged and
 * mediaItemChanged signals. takeQueue turns each new queue into the finest model change that
 * lastQueueChange describes and that the old and new sizes confirm, falling back to a full reset.
 * takeCurrentRow then moves the playing mark, signalling only the rows that change. m_items is
 * replaced only inside the matching begin/end pair or just before dataChanged, so views never see
 * a count that disagrees with the rows.
 */
#include "view/player/queue_list_model.h"

#include "platform/player_session.h"

#include <chrono>

namespace halvane {

QueueListModel::QueueListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void QueueListModel::setPublisher(const PlaybackPublisher *publisher)
{
    // Drops every connection from the old publisher to this model, so its signals no longer reach
    // it.
    if (m_publisher) {
        disconnect(m_publisher, nullptr, this, nullptr);
    }
    m_publisher = publisher;
    beginResetModel();
    // A null publisher leaves the list empty.
    m_items = publisher ? publisher->queue() : QList<MediaItem>();
    endResetModel();
    Q_EMIT countChanged();
    if (publisher) {
        connect(publisher, &PlaybackPublisher::queueChanged, this, &QueueListModel::takeQueue);
        connect(publisher, &PlaybackPublisher::mediaItemChanged, this, &QueueListModel::takeCurrentRow);
    }
    // Marks the playing row of the new queue; currentRowChanged fires only if that row differs.
    takeCurrentRow();
}

void QueueListModel::takeQueue(const QList<MediaItem> &queue)
{
    // The publisher's description of its last edit is used only when the sizes and ranges below
    // agree with it; otherwise the model resets.
    const QueueChange change = m_publisher ? m_publisher->lastQueueChange() : QueueChange{};
    const int before = int(m_items.size());
    const int after = int(queue.size());
    // True when rows first to first+count-1 lie within 0 to size-1 and count is positive: first 3
    // with count 2 fits size 5 but not size 4.
    const auto within = [](int first, int count, int size) {
        return count > 0 && first >= 0 && first + count <= size;
    };
    switch (change.kind) {
    case QueueChange::Kind::Insert:
        // An insert is checked against the new size: 4 rows plus 2 inserted at first 4 gives after
        // 6 and new rows 4 to 5.
        if (after == before + change.count && within(change.first, change.count, after)) {
            beginInsertRows({}, change.first, change.first + change.count - 1);
            m_items = queue;
            endInsertRows();
            Q_EMIT countChanged();
            takeCurrentRow();
            return;
        }
        break;
    case QueueChange::Kind::Remove:
        // A remove is checked against the old size, since the removed rows exist only there.
        if (after == before - change.count && within(change.first, change.count, before)) {
            beginRemoveRows({}, change.first, change.first + change.count - 1);
            m_items = queue;
            endRemoveRows();
            Q_EMIT countChanged();
            takeCurrentRow();
            return;
        }
        break;
    case QueueChange::Kind::Move:
        // A one-row move keeps the size, and a move onto itself falls through to a reset. With
        // first 1 and to 3 the destination passed is 4; with first 3 and to 1 it is 1.
        if (after == before && within(change.first, 1, after) && within(change.to, 1, after)
            && change.first != change.to) {
            // beginMoveRows names the row before which the moved one lands.
            beginMoveRows({}, change.first, change.first, {}, change.to > change.first ? change.to + 1 : change.to);
            m_items = queue;
            endMoveRows();
            takeCurrentRow();
            return;
        }
        break;
    case QueueChange::Kind::Update:
        // An update keeps the size and the rows' places, so only dataChanged is needed.
        if (after == before && within(change.first, change.count, after)) {
            m_items = queue;
            Q_EMIT dataChanged(index(change.first), index(change.first + change.count - 1));
            takeCurrentRow();
            return;
        }
        break;
    case QueueChange::Kind::Reset:
        break;
    }
    // Reset, or an edit the sizes contradict: everything is rebuilt and the playing row cleared,
    // so takeCurrentRow below compares against -1.
    beginResetModel();
    m_items = queue;
    m_currentRow = -1;
    endResetModel();
    if (after != before) {
        Q_EMIT countChanged();
    }
    takeCurrentRow();
}

void QueueListModel::takeCurrentRow()
{
    // No publisher or nothing playing gives -1, and a position past the last row also counts as
    // none.
    int row = m_publisher && m_publisher->mediaItem() ? m_publisher->queuePosition() : -1;
    if (row >= m_items.size()) {
        row = -1;
    }
    if (row == m_currentRow) {
        return;
    }
    const int old = std::exchange(m_currentRow, row);
    // The old row may be gone after a removal, so it is signalled only while it is still in range.
    if (old >= 0 && old < m_items.size()) {
        Q_EMIT dataChanged(index(old), index(old), {PlayingRole});
    }
    if (row >= 0) {
        Q_EMIT dataChanged(index(row), index(row), {PlayingRole});
    }
    Q_EMIT currentRowChanged();
}

int QueueListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant QueueListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const MediaItem &item = m_items.at(index.row());
    switch (role) {
    case TitleRole:
    case Qt::DisplayRole:
        return item.title;
    case NumberRole:
        return item.number();
    case DurationRole:
        return item.duration ? qint64(std::chrono::duration_cast<std::chrono::milliseconds>(*item.duration).count())
                             : qint64(-1);
    case ArtistRole:
        return item.artist;
    case PlayingRole:
        return index.row() == m_currentRow;
    default:
        return {};
    }
}

QHash<int, QByteArray> QueueListModel::roleNames() const
{
    return {{TitleRole, "title"},
            {NumberRole, "number"},
            {DurationRole, "duration"},
            {ArtistRole, "artist"},
            {PlayingRole, "playing"}};
}

} // namespace halvane
