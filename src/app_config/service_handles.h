// The shared services as QML sees them: screens take what they need from here
// as properties, so nothing below the root reads a global.
#pragma once

#include "common/service_locator.h"
#include "db_helpers/sql_manager.h"
#include "platform/content_server.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class ServiceHandles : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Services)
    QML_SINGLETON
    Q_PROPERTY(halvane::SqlManager *sql READ sql CONSTANT)
    Q_PROPERTY(halvane::ContentServer *contentServer READ contentServer CONSTANT)
public:
    // The running program's instance (ServiceLocator); QML never owns it.
    static ServiceHandles *create(QQmlEngine *, QJSEngine *) { return ServiceLocator::qmlInstance<ServiceHandles>(); }
    explicit ServiceHandles(SqlManager *sql, ContentServer *contentServer = nullptr, QObject *parent = nullptr)
        : QObject(parent)
        , m_sql(sql)
        , m_contentServer(contentServer)
    {
    }
    SqlManager *sql() const { return m_sql; }
    ContentServer *contentServer() const { return m_contentServer; }

private:
    SqlManager *m_sql;
    ContentServer *m_contentServer;
};

} // namespace halvane
