// The shared services as QML sees them: screens take what they need from here
// as properties, so nothing below the root reads a global.
#pragma once

#include "db_helpers/sql_manager.h"

#include <QObject>

namespace halvane {

class ServiceHandles : public QObject
{
    Q_OBJECT
    Q_PROPERTY(halvane::SqlManager *sql READ sql CONSTANT)
public:
    explicit ServiceHandles(SqlManager *sql, QObject *parent = nullptr)
        : QObject(parent)
        , m_sql(sql)
    {
    }
    SqlManager *sql() const { return m_sql; }

private:
    SqlManager *m_sql;
};

} // namespace halvane
