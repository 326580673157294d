// The one SQLite connection, used only on the database thread.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

struct sqlite3;
struct sqlite3_stmt;

namespace halvane {

using Row = QVariantMap;
using Rows = QList<QVariantMap>;

class Connection
{
public:
    explicit Connection(QString path);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const QString &path() const { return m_path; }
    bool isOpen() const { return m_db != nullptr; }

    // Opens the file, creating the schema when the file is new. A file that
    // is damaged or not ours is refused and never written to. Throws DbError.
    void ensureOpen();

    // Runs one statement with bound values and returns its rows. Throws DbError.
    Rows query(const QString &sql, const QVariantList &values = {});
    // Runs one statement with bound values and returns the number of changed rows.
    qint64 execute(const QString &sql, const QVariantList &values = {});
    qint64 lastInsertId() const;

    // Statement texts built from checked names, remembered by a key of the
    // caller's choosing so that a burst of alike operations builds one once.
    template<typename Build>
    const QString &statementFor(const QString &key, Build build)
    {
        auto it = m_texts.constFind(key);
        if (it == m_texts.cend()) {
            it = m_texts.insert(key, build());
        }
        return *it;
    }
    bool inTransaction() const;

private:
    sqlite3_stmt *prepare(const QString &sql);
    void bind(sqlite3_stmt *statement, int index, const QVariant &value, const QString &sql);
    [[noreturn]] void fail(const QString &doing, int code) const;
    void createSchema();
    void checkSchema();
    void close();

    QString m_path;
    sqlite3 *m_db = nullptr;
    QHash<QString, sqlite3_stmt *> m_statements;
    QHash<QString, QString> m_texts;
};

} // namespace halvane
