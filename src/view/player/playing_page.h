// The Playing page's own state: whether the playing message is marked
// listened and whether it is a favourite, and the two toggles.
#pragma once

#include "db_helpers/sql_manager.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class PlayingPage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::SqlManager *sql READ sql WRITE setSql NOTIFY sqlChanged)
    Q_PROPERTY(QString number READ number WRITE setNumber NOTIFY numberChanged)
    Q_PROPERTY(bool listened READ listened NOTIFY listenedChanged)
    Q_PROPERTY(bool favourite READ favourite NOTIFY favouriteChanged)
public:
    explicit PlayingPage(QObject *parent = nullptr);

    SqlManager *sql() const { return m_sql; }
    void setSql(SqlManager *sql);
    QString number() const { return m_number; }
    // The playing message's number; a new one reads both flags again.
    void setNumber(const QString &number);
    bool listened() const { return m_listened; }
    bool favourite() const { return m_favourite; }

    Q_INVOKABLE void fetchFavorite() { _fetchFavorite(); }
    Q_INVOKABLE void fetchListened() { _fetchListened(); }

    QCoro::Task<> _fetchFavoriteListened();
    void _fetchFavorite();
    void _fetchListened();

Q_SIGNALS:
    void sqlChanged();
    void numberChanged();
    void listenedChanged();
    void favouriteChanged();
    // Both flags have been read for the current number.
    void flagsLoaded();

private:
    void setListened(bool value);
    void setFavourite(bool value);

    QPointer<SqlManager> m_sql;
    QString m_number;
    bool m_listened = false;
    bool m_favourite = false;
    quint64 m_generation = 0;
};

} // namespace halvane
