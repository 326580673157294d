// Runs SQL on a database file directly, outside SqlManager, to build or
// inspect a test's fixture: each result row as its cells joined by '|'
// (NULL for a null cell).
#pragma once

#include <QString>
#include <QStringList>

#include <sqlite3.h>

namespace halvane::testing {

inline QStringList rawQuery(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    QStringList rows;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, sql.toUtf8().constData(),
            [](void *list, int columns, char **values, char **) {
                QStringList cells;
                for (int i = 0; i < columns; ++i) {
                    cells.append(values[i] ? QString::fromUtf8(values[i]) : QStringLiteral("NULL"));
                }
                static_cast<QStringList *>(list)->append(cells.join(u'|'));
                return 0;
            },
            &rows, nullptr);
    }
    sqlite3_close(db);
    return rows;
}

} // namespace halvane::testing
