// The shared services as QML sees them, the one face the composition root
// fills: screens take the stores from here as properties, so nothing below
// the root reads a global, and each service QML reaches as a singleton of its
// own (PageManager, S, Router …) is made by its create() from the face the
// root has published (view/common/qml_names.h). Screens reach the database
// only through the typed stores.
#pragma once

#include "catalogue_load/message_load.h"
#include "platform/content_server.h"
#include "store/catalogue_store.h"
#include "store/library_store.h"
#include "store/settings_store.h"
#include "store/user_settings_store.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace halvane {

class AppConfigCubit;
class DownloadQueue;
class ListeningAids;
class LocalizedTexts;
class Navigator;
class PageManager;
class PlayerInvoke;
class TranscriptIndexer;
class UserDataTransfer;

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

    // The services QML reaches as singletons of their own.
    struct Singletons {
        AppConfigCubit *appConfig = nullptr;
        LocalizedTexts *texts = nullptr;
        Navigator *router = nullptr;
        ListeningAids *listeningAids = nullptr;
        DownloadQueue *downloads = nullptr;
        TranscriptIndexer *transcriptIndexer = nullptr;
        UserDataTransfer *userDataTransfer = nullptr;
        // Built at their first lookup.
        std::function<PageManager &()> pageManager;
        std::function<PlayerInvoke &()> playerInvoke;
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
    ~ServiceHandles() override { withdraw(); }

    // The face QML's singletons are made from (null: none, and QML reports
    // them missing); the composition root publishes its own once filled.
    static ServiceHandles *published() { return s_published; }
    void publish() { s_published = this; }
    void withdraw()
    {
        if (s_published == this) {
            s_published = nullptr;
        }
    }

    void setSingletons(Singletons singletons) { m_singletons = std::move(singletons); }
    AppConfigCubit *appConfig() const { return m_singletons.appConfig; }
    LocalizedTexts *texts() const { return m_singletons.texts; }
    Navigator *router() const { return m_singletons.router; }
    ListeningAids *listeningAids() const { return m_singletons.listeningAids; }
    DownloadQueue *downloads() const { return m_singletons.downloads; }
    TranscriptIndexer *transcriptIndexer() const { return m_singletons.transcriptIndexer; }
    UserDataTransfer *userDataTransfer() const { return m_singletons.userDataTransfer; }
    PageManager *pageManager() const { return m_singletons.pageManager ? &m_singletons.pageManager() : nullptr; }
    PlayerInvoke *playerInvoke() const { return m_singletons.playerInvoke ? &m_singletons.playerInvoke() : nullptr; }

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
    static inline ServiceHandles *s_published = nullptr;
    Stores m_stores;
    ContentServer *m_contentServer;
    MessageLoad *m_catalogueLoad;
    About m_about;
    Singletons m_singletons;
};

} // namespace halvane
