// The user's own records, kept by message number: the listened mark,
// favourites and listened entries set or cleared by hand, and new playlists.
//
// A number or name that is already recorded is never added again, even when
// calls overlap: the check and the insert of one call run together on the
// database thread, in issue order, so the next call's check sees the row.
// None of these reports an outcome to its caller; a failure is printed.
#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace halvane {

class SqlManager;

namespace records {

// Records `number` in `listened` when the "noteListen" setting is "open" and
// the number is not there yet. Completes once the work is issued.
QCoro::Task<> noteListen(SqlManager &sql, const QString &number);
// Adds a row with `number` to `table` ("collect" or "listened") unless one
// exists. Completes once the work is issued.
QCoro::Task<> addLike(SqlManager &sql, const QString &table, const QString &number);
// Deletes every row of `table` with `number`; completes without waiting.
QCoro::Task<> delLike(SqlManager &sql, const QString &table, const QString &number);
// Deletes every favourite; completes without waiting.
QCoro::Task<> delAllLike(SqlManager &sql);
// Adds a playlist named `name` unless one exists (names compare exactly).
// Completes once the check has run.
QCoro::Task<> addPlayList(SqlManager &sql, const QString &name);

} // namespace records

// The same operations for QML (not waited for).
class LibraryRecords : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // The running program's instance (ServiceLocator); QML never owns it.
    static LibraryRecords *create(QQmlEngine *, QJSEngine *);
    explicit LibraryRecords(SqlManager &sql, QObject *parent = nullptr);

    Q_INVOKABLE void noteListen(const QString &number);
    Q_INVOKABLE void addLike(const QString &table, const QString &number);
    Q_INVOKABLE void delLike(const QString &table, const QString &number);
    Q_INVOKABLE void delAllLike();
    Q_INVOKABLE void addPlayList(const QString &name);

private:
    SqlManager &m_sql;
};

} // namespace halvane
