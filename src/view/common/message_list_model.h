// A list of catalogue messages for a list view: rows are built only for what
// is on screen. Knows which message is playing (by id and list album).
#pragma once

#include "db_helpers/message.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvane {

class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by screens")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NumberRole,
        TitleRole,
        YearRole,
        AddressRole,
        UrlRole,
        PlayingRole,
    };
    Q_ENUM(Role)

    explicit MessageListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_messages.size()); }
    const QList<Message> &messages() const { return m_messages; }
    void setMessages(QList<Message> messages);

    // The list's album and the playing item's id and album: a row plays when
    // its id and the list's album match the playing item's.
    void setAlbum(const QString &album);
    void setPlaying(const QString &id, const QString &album);

Q_SIGNALS:
    void countChanged();

private:
    bool isPlaying(const Message &message) const;

    QList<Message> m_messages;
    QString m_album;
    QString m_playingId;
    std::optional<qint64> m_playingKey;
    QString m_playingAlbum;
};

} // namespace halvane
