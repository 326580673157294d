// The shared services as QML sees them: screens take what they need from here
// as properties, so nothing below the root reads a global. Screens reach the
// database only through the typed stores.
#pragma once

#include "common/service_locator.h"
#include "db_helpers/message_load.h"
#include "platform/content_server.h"
#include "store/catalogue_store.h"
#include "store/library_store.h"
#include "store/settings_store.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class ServiceHandles : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Services)
    QML_SINGLETON
    Q_PROPERTY(halvane::CatalogueStore *catalogue READ catalogue CONSTANT)
    Q_PROPERTY(halvane::LibraryStore *library READ library CONSTANT)
    Q_PROPERTY(halvane::SettingsStore *settings READ settings CONSTANT)
    Q_PROPERTY(halvane::ContentServer *contentServer READ contentServer CONSTANT)
    // The catalogue load from the content server: whether one runs or failed.
    Q_PROPERTY(halvane::MessageLoad *catalogueLoad READ catalogueLoad CONSTANT)
public:
    // The running program's instance (ServiceLocator); QML never owns it.
    static ServiceHandles *create(QQmlEngine *, QJSEngine *) { return ServiceLocator::qmlInstance<ServiceHandles>(); }
    struct Stores {
        CatalogueStore *catalogue = nullptr;
        LibraryStore *library = nullptr;
        SettingsStore *settings = nullptr;
    };

    ServiceHandles(Stores stores, ContentServer *contentServer, MessageLoad *catalogueLoad, QObject *parent = nullptr)
        : QObject(parent)
        , m_stores(stores)
        , m_contentServer(contentServer)
        , m_catalogueLoad(catalogueLoad)
    {
    }
    CatalogueStore *catalogue() const { return m_stores.catalogue; }
    LibraryStore *library() const { return m_stores.library; }
    SettingsStore *settings() const { return m_stores.settings; }
    ContentServer *contentServer() const { return m_contentServer; }
    MessageLoad *catalogueLoad() const { return m_catalogueLoad; }

private:
    Stores m_stores;
    ContentServer *m_contentServer;
    MessageLoad *m_catalogueLoad;
};

} // namespace halvane
