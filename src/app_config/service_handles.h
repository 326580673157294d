// The shared services as QML sees them: screens take what they need from here
// as properties, so nothing below the root reads a global. Screens reach the
// database only through the typed stores.
#pragma once

#include "catalogue_load/message_load.h"
#include "common/service_locator.h"
#include "platform/content_server.h"
#include "store/catalogue_store.h"
#include "store/library_store.h"
#include "store/settings_store.h"
#include "store/user_settings_store.h"

#include <QObject>
#include <QUrl>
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
    // Our own settings (resume, speed), kept in our own database.
    Q_PROPERTY(halvane::UserSettingsStore *userSettings READ userSettings CONSTANT)
    Q_PROPERTY(halvane::ContentServer *contentServer READ contentServer CONSTANT)
    // The catalogue load from the content server: whether one runs or failed.
    Q_PROPERTY(halvane::MessageLoad *catalogueLoad READ catalogueLoad CONSTANT)
    // What the About and Version screens name: the program's version, the
    // maker's web site and the About screen's picture on the media host.
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString makerSite READ makerSite CONSTANT)
    Q_PROPERTY(QUrl aboutPicture READ aboutPicture CONSTANT)
public:
    // The running program's instance (ServiceLocator); QML never owns it.
    static ServiceHandles *create(QQmlEngine *, QJSEngine *) { return ServiceLocator::qmlInstance<ServiceHandles>(); }
    struct Stores {
        CatalogueStore *catalogue = nullptr;
        LibraryStore *library = nullptr;
        SettingsStore *settings = nullptr;
        UserSettingsStore *userSettings = nullptr;
    };

    struct About {
        QString version;
        QString makerSite;
        QUrl mediaHost;
    };

    ServiceHandles(Stores stores, ContentServer *contentServer, MessageLoad *catalogueLoad, About about = {},
                   QObject *parent = nullptr)
        : QObject(parent)
        , m_stores(stores)
        , m_contentServer(contentServer)
        , m_catalogueLoad(catalogueLoad)
        , m_about(std::move(about))
    {
    }
    CatalogueStore *catalogue() const { return m_stores.catalogue; }
    LibraryStore *library() const { return m_stores.library; }
    SettingsStore *settings() const { return m_stores.settings; }
    UserSettingsStore *userSettings() const { return m_stores.userSettings; }
    ContentServer *contentServer() const { return m_contentServer; }
    MessageLoad *catalogueLoad() const { return m_catalogueLoad; }
    QString version() const { return m_about.version; }
    QString makerSite() const { return m_about.makerSite; }
    // <media host>/player/img/wechat.jpg, the media host's own path kept.
    QUrl aboutPicture() const
    {
        if (!m_about.mediaHost.isValid() || m_about.mediaHost.isEmpty()) {
            return {};
        }
        QString base = m_about.mediaHost.toString(QUrl::FullyEncoded);
        while (base.endsWith(u'/')) {
            base.chop(1);
        }
        return QUrl(base + QStringLiteral("/player/img/wechat.jpg"));
    }

private:
    Stores m_stores;
    ContentServer *m_contentServer;
    MessageLoad *m_catalogueLoad;
    About m_about;
};

} // namespace halvane
