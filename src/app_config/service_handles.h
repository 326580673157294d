// The shared services as QML sees them: screens take what they need from here
// as properties, so nothing below the root reads a global. Screens reach the
// database only through the typed stores.
#pragma once

#include "db_helpers/sql_manager.h"
#include "platform/content_server.h"
#include "store/catalogue_store.h"
#include "store/library_store.h"
#include "store/settings_store.h"

#include <QObject>

namespace halvane {

class ServiceHandles : public QObject
{
    Q_OBJECT
    Q_PROPERTY(halvane::CatalogueStore *catalogue READ catalogue CONSTANT)
    Q_PROPERTY(halvane::LibraryStore *library READ library CONSTANT)
    Q_PROPERTY(halvane::SettingsStore *settings READ settings CONSTANT)
    Q_PROPERTY(halvane::ContentServer *contentServer READ contentServer CONSTANT)
    // Transitional: only the transcript view still takes the database itself,
    // until it reads its settings from `settings`.
    Q_PROPERTY(halvane::SqlManager *sql READ sql CONSTANT)
public:
    struct Stores {
        CatalogueStore *catalogue = nullptr;
        LibraryStore *library = nullptr;
        SettingsStore *settings = nullptr;
    };

    ServiceHandles(Stores stores, ContentServer *contentServer, SqlManager *sql, QObject *parent = nullptr)
        : QObject(parent)
        , m_stores(stores)
        , m_contentServer(contentServer)
        , m_sql(sql)
    {
    }
    CatalogueStore *catalogue() const { return m_stores.catalogue; }
    LibraryStore *library() const { return m_stores.library; }
    SettingsStore *settings() const { return m_stores.settings; }
    ContentServer *contentServer() const { return m_contentServer; }
    SqlManager *sql() const { return m_sql; }

private:
    Stores m_stores;
    ContentServer *m_contentServer;
    SqlManager *m_sql;
};

} // namespace halvane
