// The playlists as a list view shows them: each name with the number of its
// entries, in the order of creation.
#pragma once

#include "store/library_store.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class PlaylistListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by screens")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        EntriesRole,
    };
    Q_ENUM(Role)

    explicit PlaylistListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_lists.size()); }
    const QList<LibraryStore::PlaylistCount> &lists() const { return m_lists; }
    void setLists(QList<LibraryStore::PlaylistCount> lists);
    QStringList names() const;
    QList<qint64> counts() const;

Q_SIGNALS:
    void countChanged();

private:
    QList<LibraryStore::PlaylistCount> m_lists;
};

} // namespace halvane
