/*
 * Holds the schema in two forms: a list of table and column names used for case-insensitive
 * lookup, and the CREATE statements. Lookups return the list's spelling, so both forms must name
 * the same tables and columns alike. Function-local statics build each list once, on first use.
 */
#include "db_helpers/schema.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace halvane::schema {

namespace {

struct Table {
    QString name;
    QStringList columns;
};

const QList<Table> &tables()
{
    static const QList<Table> all{
        {u"settings"_s, {u"id"_s, u"project"_s, u"setup"_s}},
        {u"message"_s, {u"id"_s, u"number"_s, u"title"_s, u"year"_s, u"address"_s, u"url"_s}},
        {u"collect"_s, {u"id"_s, u"number"_s}},
        {u"playlist"_s, {u"id"_s, u"playlist"_s}},
        {u"plDetail"_s, {u"id"_s, u"category"_s, u"number"_s}},
        {u"listened"_s, {u"id"_s, u"number"_s}},
    };
    // The list lives for the whole program, so the pointers findTable hands out stay valid.
    return all;
}

const Table *findTable(const QString &name)
{
    for (const Table &table : tables()) {
        // For example, "PLDETAIL" matches and yields "plDetail". The first table that matches
        // wins.
        if (table.name.compare(name, Qt::CaseInsensitive) == 0) {
            return &table;
        }
    }
    // A null result means the name is not in the schema.
    return nullptr;
}

} // namespace

const QStringList &createStatements()
{
    static const QStringList statements{
        u"CREATE TABLE settings(id INTEGER PRIMARY KEY,project TEXT,setup TEXT)"_s,
        u"CREATE TABLE message(id INTEGER PRIMARY KEY,number TEXT,title TEXT,year TEXT,address TEXT,url TEXT)"_s,
        u"CREATE TABLE collect(id INTEGER PRIMARY KEY,number TEXT)"_s,
        u"CREATE TABLE playlist(id INTEGER PRIMARY KEY,playlist TEXT)"_s,
        u"CREATE TABLE plDetail(id INTEGER PRIMARY KEY,category TEXT,number TEXT)"_s,
        u"CREATE TABLE listened(id INTEGER PRIMARY KEY,number TEXT)"_s,
    };
    return statements;
}

std::optional<QString> tableName(const QString &name)
{
    if (const Table *table = findTable(name)) {
        return table->name;
    }
    return std::nullopt;
}

std::optional<QString> columnName(const QString &table, const QString &column)
{
    // An unknown table and an unknown column both give nullopt. columnName("MESSAGE", "Url") gives
    // "url".
    if (const Table *found = findTable(table)) {
        for (const QString &name : found->columns) {
            if (name.compare(column, Qt::CaseInsensitive) == 0) {
                return name;
            }
        }
    }
    return std::nullopt;
}

} // namespace halvane::schema
