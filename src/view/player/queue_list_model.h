// The queue as a list for the "Up next" screen: the audio handler's published
// queue in play order, with the playing entry marked. It follows each
// published change by moving, inserting or removing rows (QueueChange), so a
// view keeps its place and nothing flickers; only a new list resets it.
#pragma once

#include "platform/media_item.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class PlaybackPublisher;

class QueueListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int currentRow READ currentRow NOTIFY currentRowChanged)
public:
    // title and number are plain texts; duration is in ms, -1 while unknown.
    enum Role { TitleRole = Qt::UserRole + 1, NumberRole, DurationRole, ArtistRole, PlayingRole };

    explicit QueueListModel(QObject *parent = nullptr);

    // Follows `publisher` from now on (it may be null); takes its queue at once.
    void setPublisher(const PlaybackPublisher *publisher);

    int count() const { return int(m_items.size()); }
    // The playing entry's row, -1 for none.
    int currentRow() const { return m_currentRow; }
    const QList<MediaItem> &items() const { return m_items; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();
    void currentRowChanged();

private:
    void takeQueue(const QList<MediaItem> &queue);
    void takeCurrentRow();

    QPointer<const PlaybackPublisher> m_publisher;
    QList<MediaItem> m_items;
    int m_currentRow = -1;
};

} // namespace halvane
