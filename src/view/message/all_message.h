// The All tab: the whole catalogue, sorted or filtered to listened or
// unlistened messages, with the playing message marked.
#pragma once

#include "audio_helpers/player_invoke.h"
#include "db_helpers/sql_manager.h"
#include "view/message/message_list_model.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class AllMessage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::SqlManager *sql READ sql WRITE setSql NOTIFY sqlChanged)
    Q_PROPERTY(halvane::PlayerInvoke *playerInvoke MEMBER m_playerInvoke NOTIFY playerInvokeChanged)
    Q_PROPERTY(halvane::MessageListModel *model READ model CONSTANT)
    Q_PROPERTY(QString artistName READ artistName NOTIFY artistNameChanged)
    Q_PROPERTY(QString choice READ choice NOTIFY choiceChanged)
public:
    static inline const QString chineseArtist = QStringLiteral("托比亚.阿维尔.昆斯");
    static inline const QString englishArtist = QStringLiteral("Tobiah Arvel Quense");
    static inline const QString album = QStringLiteral("All");

    explicit AllMessage(QObject *parent = nullptr);

    SqlManager *sql() const { return m_sql; }
    // Setting the database loads the whole catalogue, newest first.
    void setSql(SqlManager *sql);
    MessageListModel *model() { return &m_model; }
    QString artistName() const { return m_artistName; }
    QString choice() const { return m_choice; }

    // "DESC", "ASC" or empty (descending).
    Q_INVOKABLE void fetchMessages(const QString &order = QString()) { _fetchMessages(order); }
    // "a" descending, "b" ascending, "c" listened, "e" unlistened.
    Q_INVOKABLE void switchMessages(const QString &code);
    // Plays the shown list from the row at `index`.
    Q_INVOKABLE void play(int index);
    // Marks the row of the playing item.
    Q_INVOKABLE void setPlaying(const QString &id, const QString &album) { m_model.setPlaying(id, album); }

    QCoro::Task<> _fetchMessages(QString order);
    QCoro::Task<> _switchMessages(QString code);
    QCoro::Task<> _fetchSomeMessages(QString mode);

Q_SIGNALS:
    void sqlChanged();
    void playerInvokeChanged();
    void artistNameChanged();
    void choiceChanged();
    // A load finished (or failed, leaving the list as it was).
    void loaded();

private:
    QCoro::Task<> readArtistName();
    void show(const Rows &rows);

    QPointer<SqlManager> m_sql;
    QPointer<PlayerInvoke> m_playerInvoke;
    QString m_source = QStringLiteral("32k");
    MessageListModel m_model;
    QString m_artistName = chineseArtist;
    QString m_choice;
};

} // namespace halvane
