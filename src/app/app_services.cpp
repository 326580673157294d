#include "app/app_services.h"

#include "app/catalogue_uri_opener.h"
#include "app_config/app_config_cubit.h"
#include "app_config/launch_options.h"
#include "app_config/service_handles.h"
#include "audio_helpers/listening_aids.h"
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "audio_helpers/playback_speed.h"
#include "audio_helpers/player_invoke.h"
#include "backup/user_data_transfer.h"
#include "common/detached.h"
#include "common/logging.h"
#include "catalogue_load/message_load.h"
#include "db_helpers/sql_manager.h"
#include "db_helpers/user_schema.h"
#include "catalogue_load/sys_init.h"
#include "downloads/download_queue.h"
#include "downloads/download_store.h"
#include "generated/localized_texts.h"
#include "platform/audio_player.h"
#include "platform/content_server.h"
#include "platform/image_cache.h"
#include "platform/mpris/mpris_media_session.h"
#include "audio_helpers/session_keeper.h"
#include "search/transcript_index.h"
#include "search/transcript_indexer.h"
#include "route/navigator.h"
#include "store/catalogue_store.h"
#include "store/library_store.h"
#include "downloads/listened_removal.h"
#include "store/settings_store.h"
#include "store/user_settings_store.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <type_traits>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

QString databaseFile(const ServiceOptions &options)
{
    return options.databasePath.isEmpty() ? SqlManager::getDatabasePath() : options.databasePath;
}

// Our own database: beside the given file, else in the user's data folder.
QString ownDataFile(const ServiceOptions &options)
{
    return options.databasePath.isEmpty() ? SqlManager::getUserDataPath()
                                          : QFileInfo(options.databasePath).dir().filePath(userdata::fileName);
}

// Kept downloads: beside our own database, unless the options name a folder.
QString downloadsFolder(const ServiceOptions &options)
{
    return options.downloadsFolder.isEmpty() ? QFileInfo(ownDataFile(options)).dir().filePath(u"downloads"_s)
                                             : options.downloadsFolder;
}

// The services of one group by their names (the object names, which the log
// and the tests read), in the order the group builds them.
class Names
{
public:
    template<typename T>
    Names &operator()(T &service, const char *name)
    {
        if constexpr (std::is_base_of_v<QObject, T>) {
            service.setObjectName(QString::fromLatin1(name));
        }
        qCDebug(lcApp) << "built" << name;
        m_names.append(QString::fromLatin1(name));
        return *this;
    }
    const QStringList &list() const { return m_names; }

private:
    QStringList m_names;
};

} // namespace

// The database and the services over it that start-up and the screens share.
// The stores come before the content-server client and the catalogue load,
// so that these go first at shutdown: a load still waiting for the network
// ends before the database it writes to is gone.
struct AppServices::Database {
    Database(MyAudioHandler &handler, const ServiceOptions &options);

    SqlManager sql;
    SettingsStore settings;
    LibraryStore library;
    CatalogueStore catalogue;
    UserSettingsStore userSettings;
    // The listener's aids follow the player from the start.
    ListeningAids listeningAids;
    SessionKeeper sessionKeeper;
    ContentServer contentServer;
    MessageLoad messageLoad;
    DownloadStore downloadStore;
    DownloadQueue downloads;
    ListenedRemoval listenedRemoval;
    TranscriptIndex transcriptIndex;
    TranscriptIndexer transcriptIndexer;
    UserDataTransfer userDataTransfer;
    Names names;
};

AppServices::Database::Database(MyAudioHandler &handler, const ServiceOptions &options)
    : sql(databaseFile(options), ownDataFile(options))
    , settings(sql)
    , library(sql)
    , catalogue(sql)
    , userSettings(sql)
    , listeningAids(handler, library, userSettings)
    , sessionKeeper(handler, sql, catalogue)
    , contentServer(options.contentServer)
    , messageLoad(settings, catalogue, contentServer)
    , downloadStore(sql)
    , downloads(downloadStore, downloadsFolder(options), &contentServer)
    , listenedRemoval(handler, library, userSettings, downloads)
    , transcriptIndex(sql)
    , transcriptIndexer(transcriptIndex, catalogue, settings, contentServer)
    , userDataTransfer(sql, settings, userSettings)
{
    names(sql, "database")(settings, "settingsStore")(library, "libraryStore")(catalogue, "catalogueStore")(
        userSettings, "userSettingsStore")(listeningAids, "listeningAids")(sessionKeeper, "sessionKeeper")(
        contentServer, "contentServer")(messageLoad, "messageLoad")(downloadStore, "downloadStore")(
        downloads, "downloads")(listenedRemoval, "listenedRemoval")(transcriptIndex, "transcriptIndex")(
        transcriptIndexer, "transcriptIndexer")(userDataTransfer, "userDataTransfer");

    // Our own settings are read for the listener's aids at once (in issue
    // order, ahead of start-up's own reads).
    runDetached(
        [](UserSettingsStore &store, LibraryStore &library) -> QCoro::Task<> {
            auto loaded = store.load();
            co_await std::move(loaded);
            auto placed = library.placeEarlierResumePositions();
            co_await std::move(placed);
        }(userSettings, library),
        u"reading our own settings"_s, lcApp());

    // The catalogue's entity tag lives with the user's own data.
    messageLoad.setEntityTagFile(QFileInfo(sql.userDataPath()).dir().filePath(u"catalogue-etag"_s));

    // The player plays a kept message from its file.
    handler.setLocalFiles([queue = QPointer<DownloadQueue>(&downloads)](const MediaItem &item) {
        return queue ? queue->localFile(item.recording()) : std::nullopt;
    });
    // The storage rules, from our own settings.
    const auto limit = [this] { downloads.setSpaceLimit(qint64(userSettings.downloadLimitMb()) * 1024 * 1024); };
    QObject::connect(&userSettings, &UserSettingsStore::downloadLimitMbChanged, &downloads, limit);
    limit();
    runDetached(downloads.start(), u"reading the downloads"_s, lcApp());

    transcriptIndexer.setKeptFiles([queue = QPointer<DownloadQueue>(&downloads)](const QString &number)
                                       -> std::optional<std::pair<QString, QString>> {
        if (!queue || queue->stateOf(number) != DownloadQueue::Done) {
            return std::nullopt;
        }
        return std::pair{queue->transcriptPath(number), queue->transcriptExtPath(number)};
    });
    // The indexer runs after each catalogue load, once our own settings say whether to.
    auto startWhenKnown = [this] {
        if (userSettings.isLoaded()) {
            transcriptIndexer.setEnabled(userSettings.transcriptSearch());
            transcriptIndexer.start();
        }
    };
    QObject::connect(&messageLoad, &MessageLoad::finished, &transcriptIndexer, startWhenKnown);
    QObject::connect(&userSettings, &UserSettingsStore::loadedChanged, &transcriptIndexer, startWhenKnown);
    QObject::connect(&userSettings, &UserSettingsStore::transcriptSearchChanged, &transcriptIndexer,
                     [this] { transcriptIndexer.setEnabled(userSettings.transcriptSearch()); });

    // An imported audio source brings its catalogue, as choosing it does.
    userDataTransfer.setCatalogueReload(
        [this] { runDetached(messageLoad.load(), u"loading the catalogue"_s, lcCatalogue()); });
}

// What the root view uses: built after start-up has issued its settings
// query, which the look and language's own reads follow. The face QML
// reaches comes last, filled with the services under it, and goes first
// (its end withdraws it from QML).
struct AppServices::Window {
    Window(AppServices &root, Database &database, const ServiceOptions &options);

    AppConfigCubit appConfig;
    LocalizedTexts texts;
    Navigator navigator;
    ServiceHandles face;
    Names names;
};

AppServices::Window::Window(AppServices &root, Database &database, const ServiceOptions &options)
    : appConfig(database.settings)
    , texts(QLocale(QLocale::Chinese))
    , face(ServiceHandles::Stores{&database.catalogue, &database.library, &database.settings, &database.userSettings},
           &database.contentServer, &database.messageLoad,
           ServiceHandles::About{applicationVersion(), options.makerSite, options.mediaHost})
{
    names(appConfig, "appConfig")(texts, "texts")(navigator, "navigator")(face, "services");
    face.setSingletons({&appConfig, &texts, &navigator, &database.listeningAids, &database.downloads,
                        &database.transcriptIndexer, &database.userDataTransfer,
                        [&root]() -> PageManager & { return root.pageManager(); },
                        [&root]() -> PlayerInvoke & { return root.playerInvoke(); }});
    face.publish();
}

// The player's state for the screens and their play requests: built at the
// first lookup (the home page's).
struct AppServices::Player {
    Player(MyAudioHandler &handler, Database &database, const ServiceOptions &options)
        : pageManager(handler, database.library)
        , playerInvoke(pageManager, options.mediaHost)
    {
        names(pageManager, "pageManager")(playerInvoke, "playerInvoke");
    }

    PageManager pageManager;
    PlayerInvoke playerInvoke;
    Names names;
};

// The desktop's media controls, which take the screens' path for their
// requests (PageManager's controls) and get the cover as a local file.
struct AppServices::Desktop {
    Desktop(MyAudioHandler &handler, Database &database, Player &player, const ServiceOptions &options,
            std::function<void()> raiseWindow);

    platform::CoverFiles coverFiles;
    CatalogueUriOpener uriOpener;
    MprisMediaSession mediaSession;
    Names names;
};

AppServices::Desktop::Desktop(MyAudioHandler &handler, Database &database, Player &player,
                              const ServiceOptions &options, std::function<void()> raiseWindow)
    : coverFiles(QString(), options.bundledCover)
    , uriOpener(database.catalogue, database.settings, player.playerInvoke)
    , mediaSession(handler, player.pageManager, std::move(raiseWindow))
{
    names(coverFiles, "coverFiles")(uriOpener, "uriOpener")(mediaSession, "mediaSession");
    mediaSession.setCoverFiles(&coverFiles);
    mediaSession.setRateRange(PlaybackSpeed::minimum(), PlaybackSpeed::maximum());
    mediaSession.setUriOpener([this](const QString &uri, std::function<void(bool)> answer) {
        runDetached([](CatalogueUriOpener &opener, QString uri, std::function<void(bool)> answer) -> QCoro::Task<> {
            QCoro::Task<bool> opened = opener.open(std::move(uri));
            const bool accepted = co_await std::move(opened);
            answer(accepted);
        }(uriOpener, uri, std::move(answer)), u"opening an address"_s, lcMpris());
    });
    mediaSession.start();
}

AppServices::AppServices(ServiceOptions options)
    : m_options(std::move(options))
{
}

AppServices::~AppServices()
{
    shutdown();
}

QCoro::Task<> AppServices::setupServiceLocator()
{
    std::unique_ptr<MyAudioHandler> handler;
    if (m_options.makePlayer) {
        handler = std::make_unique<MyAudioHandler>(m_options.makePlayer());
        QCoro::Task<> initialized = handler->initialize();
        co_await std::move(initialized);
    } else {
        QCoro::Task<std::unique_ptr<MyAudioHandler>> created = initAudioService();
        handler = co_await std::move(created);
    }
    handler->setObjectName(u"audioHandler"_s);
    qCDebug(lcApp) << "built audioHandler";
    m_audioHandler = std::move(handler);
}

void AppServices::startSysInit()
{
    if (m_sysInitStarted) {
        return;
    }
    m_sysInitStarted = true;
    runDetached(sysInit(), u"start-up"_s, lcApp());
}

QCoro::Task<> AppServices::sysInit()
{
    Database &services = database();
    // The last session comes back paused, from what the database holds: it
    // needs no network.
    runDetached(services.sessionKeeper.restore(), u"restoring the last session"_s, lcPlayer());
    // An import the last run left half done is finished before anything
    // else writes our own database.
    return halvane::sysInit(services.settings, services.library, services.messageLoad, [this] {
        runDetached(userDataTransfer().finishInterruptedImport(), u"finishing an interrupted import"_s, lcLibrary());
    });
}

void AppServices::startMediaSession(std::function<void()> raiseWindow)
{
    if (m_desktop) {
        return;
    }
    Player &requests = player();
    m_desktop = std::make_unique<Desktop>(audioHandler(), database(), requests, m_options, std::move(raiseWindow));
}

AppServices::Database &AppServices::database()
{
    if (!m_database) {
        MyAudioHandler &handler = audioHandler();
        m_database = std::make_unique<Database>(handler, m_options);
    }
    return *m_database;
}

AppServices::Window &AppServices::window()
{
    if (!m_window) {
        Database &services = database();
        m_window = std::make_unique<Window>(*this, services, m_options);
    }
    return *m_window;
}

AppServices::Player &AppServices::player()
{
    if (!m_player) {
        // After the window's group, so that the groups go in the reverse
        // of one order.
        window();
        m_player = std::make_unique<Player>(audioHandler(), database(), m_options);
    }
    return *m_player;
}

MyAudioHandler &AppServices::audioHandler()
{
    if (!m_audioHandler) {
        throw std::logic_error("the audio handler is used before setupServiceLocator");
    }
    return *m_audioHandler;
}

SqlManager &AppServices::sql() { return database().sql; }
SettingsStore &AppServices::settingsStore() { return database().settings; }
LibraryStore &AppServices::libraryStore() { return database().library; }
CatalogueStore &AppServices::catalogueStore() { return database().catalogue; }
UserSettingsStore &AppServices::userSettingsStore() { return database().userSettings; }
ContentServer &AppServices::contentServer() { return database().contentServer; }
MessageLoad &AppServices::messageLoad() { return database().messageLoad; }
ListeningAids &AppServices::listeningAids() { return database().listeningAids; }
SessionKeeper &AppServices::sessionKeeper() { return database().sessionKeeper; }
DownloadQueue &AppServices::downloads() { return database().downloads; }
TranscriptIndex &AppServices::transcriptIndex() { return database().transcriptIndex; }
TranscriptIndexer &AppServices::transcriptIndexer() { return database().transcriptIndexer; }
UserDataTransfer &AppServices::userDataTransfer() { return database().userDataTransfer; }
ServiceHandles &AppServices::handles() { return window().face; }
AppConfigCubit &AppServices::appConfig() { return window().appConfig; }
Navigator &AppServices::navigator() { return window().navigator; }
LocalizedTexts &AppServices::texts() { return window().texts; }
PageManager &AppServices::pageManager() { return player().pageManager; }
PlayerInvoke &AppServices::playerInvoke() { return player().playerInvoke; }

MprisMediaSession *AppServices::mediaSession() const
{
    return m_desktop ? &m_desktop->mediaSession : nullptr;
}

void AppServices::releasePlayer()
{
    if (!m_audioHandler || m_audioHandler->isReleased()) {
        return;
    }
    if (m_database) {
        m_database->listeningAids.resume()->flush();
        m_database->sessionKeeper.flush();
    }
    // The failure is caught inside the waited task: QCoro::waitFor never
    // returns from a task that ends in an exception.
    QCoro::waitFor([](MyAudioHandler &handler) -> QCoro::Task<> {
        try {
            auto released = handler.customAction(u"dispose"_s);
            co_await std::move(released);
        } catch (const std::exception &error) {
            qCWarning(lcPlayer).noquote() << u"releasing the player failed: "_s + QString::fromUtf8(error.what());
        }
    }(*m_audioHandler));
}

void AppServices::finishPendingWork()
{
    if (!m_database) {
        return;
    }
    m_database->transcriptIndexer.stop();
    m_database->contentServer.abortAll();
    SqlManager &sql = m_database->sql;
    // From here on the database answers every read, and everything issued
    // later, at once with a closing error: a chain of operations ends by
    // itself instead of going on. The writes already issued are written.
    sql.close();
    // Every outcome is handed over while its waiter's owner still exists,
    // but the end of the program waits for that only so long.
    QDeadlineTimer deadline(m_options.shutdownWait);
    while (sql.pendingOperations() > 0 && !deadline.hasExpired()) {
        QEventLoop loop;
        QObject::connect(&sql, &SqlManager::allAnswered, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(deadline.remainingTime()), &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (const int left = sql.pendingOperations(); left > 0) {
        qCWarning(lcDatabase).noquote()
            << u"%1 database operations were still unanswered at the end of the program; they are given up"_s.arg(left);
    }
}

void AppServices::shutdown()
{
    releasePlayer();
    finishPendingWork();
    // QML finds none of the services that are going.
    if (m_window) {
        m_window->face.withdraw();
    }
    // Newest first.
    m_desktop.reset();
    m_player.reset();
    m_window.reset();
    m_database.reset();
    m_audioHandler.reset();
}

QStringList AppServices::built() const
{
    QStringList names;
    if (m_audioHandler) {
        names.append(m_audioHandler->objectName());
    }
    for (const Names *group : {m_database ? &m_database->names : nullptr, m_window ? &m_window->names : nullptr,
                               m_player ? &m_player->names : nullptr, m_desktop ? &m_desktop->names : nullptr}) {
        if (group) {
            names += group->list();
        }
    }
    return names;
}

} // namespace halvane
