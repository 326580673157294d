/*
 * Holds the shown messages and gives each row's fields and playing mark to views by role.
 * setMessages replaces every row with a model reset. setPlaying records the playing id and album,
 * parses the id once into m_playingKey, and signals only the rows whose mark changes. A row is
 * marked when there is a key, the playing album is non-null and equals the list album from
 * setAlbum, and the message's id (0 when it has none) equals the key.
 */
#include "view/common/message_list_model.h"

namespace halvane {

MessageListModel::MessageListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_messages.size());
}

bool MessageListModel::isPlaying(const Message &message) const
{
    // A message without an id stands as 0, as in its play request.
    return m_playingKey && !m_playingAlbum.isNull() && m_playingAlbum == m_album
           && message.id.value_or(0) == *m_playingKey;
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_messages.size()) {
        return {};
    }
    const Message &message = m_messages.at(index.row());
    switch (role) {
    case IdRole:
        // A missing id gives an empty value here, although isPlaying counts it as 0.
        return message.id ? QVariant::fromValue(*message.id) : QVariant();
    case NumberRole:
        return message.number;
    case TitleRole:
    case Qt::DisplayRole:
        return message.title;
    case YearRole:
        return message.year;
    case AddressRole:
        return message.address ? QVariant(*message.address) : QVariant();
    case UrlRole:
        return message.url;
    case PlayingRole:
        return isPlaying(message);
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {{IdRole, "messageId"}, {NumberRole, "number"},   {TitleRole, "title"},   {YearRole, "year"},
            {AddressRole, "address"}, {UrlRole, "url"}, {PlayingRole, "playing"}};
}

void MessageListModel::setMessages(QList<Message> messages)
{
    beginResetModel();
    m_messages = std::move(messages);
    endResetModel();
    // count is signalled after every reset, even when the size stays the same.
    Q_EMIT countChanged();
}

void MessageListModel::setAlbum(const QString &album)
{
    // No signal is emitted, so rows already shown keep their mark until the next setPlaying or
    // reset.
    m_album = album;
}

void MessageListModel::setPlaying(const QString &id, const QString &album)
{
    // An unchanged pair skips both scans and emits nothing.
    if (id == m_playingId && album == m_playingAlbum) {
        return;
    }
    // Only the rows that start or stop playing change.
    QList<int> changed;
    // The rows marked under the old state are collected before the state changes.
    for (int row = 0; row < m_messages.size(); ++row) {
        if (isPlaying(m_messages.at(row))) {
            changed.append(row);
        }
    }
    m_playingId = id;
    m_playingAlbum = album;
    // The id as a number once, so that marking compares numbers row by row;
    // only an id written as a message's id is written can match.
    bool ok = false;
    const qint64 key = id.toLongLong(&ok);
    // Only the canonical form matches: "42" gives 42, but "042" turns back into "42", which
    // differs, so it gives no key; "abc" fails to parse. With no key, no row is marked.
    m_playingKey = ok && QString::number(key) == id ? std::optional<qint64>(key) : std::nullopt;
    for (int row = 0; row < m_messages.size(); ++row) {
        if (isPlaying(m_messages.at(row))) {
            changed.append(row);
        }
    }
    // One signal per row, limited to PlayingRole, so views refresh only the mark.
    for (int row : std::as_const(changed)) {
        Q_EMIT dataChanged(index(row), index(row), {PlayingRole});
    }
}

} // namespace halvane
