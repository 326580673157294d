// The database schema: the six tables, the statements that create them, and
// the lookup that turns a table or column name given as text into the
// schema's own spelling (or refuses it).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace halvane::schema {

inline constexpr int version = 1;

// The statements run, in this order, when a new database file is created.
const QStringList &createStatements();

// The table's name as the schema spells it, matched without regard to case;
// nothing when the schema has no such table.
std::optional<QString> tableName(const QString &name);

// The column's name as the schema spells it, matched without regard to case;
// nothing when the table has no such column.
std::optional<QString> columnName(const QString &table, const QString &column);

} // namespace halvane::schema
