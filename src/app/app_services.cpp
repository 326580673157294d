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
#include "common/service_locator.h"
#include "catalogue_load/message_load.h"
#include "db_helpers/sql_manager.h"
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

AppServices::AppServices(ServiceOptions options, ServiceLocator &view)
    : m_options(std::move(options))
    , m_view(view)
{
}

AppServices::~AppServices()
{
    shutdown();
}

template<typename T>
T &AppServices::keep(std::unique_ptr<T> &slot, std::unique_ptr<T> service, const char *name)
{
    if constexpr (std::is_base_of_v<QObject, T>) {
        service->setObjectName(QString::fromLatin1(name));
    }
    slot = std::move(service);
    qCDebug(lcApp) << "built" << name;
    m_built.push_back({QString::fromLatin1(name), [this, &slot, name] {
                           qCDebug(lcApp) << "destroying" << name;
                           m_view.withdraw<T>();
                           slot.reset();
                       }});
    return *slot;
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
    m_view.show(keep(m_audioHandler, std::move(handler), "audioHandler"));

    m_view.showLazy<PageManager>([this]() -> PageManager & { return pageManager(); });
    m_view.showLazy<SqlManager>([this]() -> SqlManager & { return sql(); });
    m_view.showLazy<SettingsStore>([this]() -> SettingsStore & { return settingsStore(); });
    m_view.showLazy<LibraryStore>([this]() -> LibraryStore & { return libraryStore(); });
    m_view.showLazy<CatalogueStore>([this]() -> CatalogueStore & { return catalogueStore(); });
    m_view.showLazy<ContentServer>([this]() -> ContentServer & { return contentServer(); });
    m_view.showLazy<PlayerInvoke>([this]() -> PlayerInvoke & { return playerInvoke(); });
    m_view.showLazy<UserSettingsStore>([this]() -> UserSettingsStore & { return userSettingsStore(); });
    m_view.showLazy<ListeningAids>([this]() -> ListeningAids & { return listeningAids(); });
    m_view.showLazy<DownloadQueue>([this]() -> DownloadQueue & { return downloads(); });
    m_view.showLazy<TranscriptIndexer>([this]() -> TranscriptIndexer & { return transcriptIndexer(); });
    m_view.showLazy<ServiceHandles>([this]() -> ServiceHandles & { return handles(); });
    m_view.showLazy<AppConfigCubit>([this]() -> AppConfigCubit & { return appConfig(); });
    m_view.showLazy<Navigator>([this]() -> Navigator & { return navigator(); });
    m_view.showLazy<LocalizedTexts>([this]() -> LocalizedTexts & { return texts(); });
    m_view.showLazy<UserDataTransfer>([this]() -> UserDataTransfer & { return userDataTransfer(); });
}

void AppServices::startSysInit()
{
    if (m_sysInitStarted) {
        return;
    }
    m_sysInitStarted = true;
    // The database before the content-server client: at shutdown the client
    // goes first, so a catalogue load still waiting for the network ends
    // before the database it writes to is gone.
    runDetached(sysInit(), u"start-up"_s, lcApp());
}

QCoro::Task<> AppServices::sysInit()
{
    // The database and its stores before the content-server client: at
    // shutdown the client and the load go first, so a catalogue load still
    // waiting for the network ends before the database it writes to is gone.
    SettingsStore &settings = settingsStore();
    LibraryStore &library = libraryStore();
    catalogueStore();
    // The listener's aids follow the player from the start; our own
    // settings are read once the database is open (in issue order).
    listeningAids();
    // The last session comes back paused, from what the database holds: it
    // needs no network.
    runDetached(sessionKeeper().restore(), u"restoring the last session"_s, lcPlayer());
    MessageLoad &load = messageLoad();
    downloads();
    transcriptIndexer();
    // An import the last run left half done is finished before anything
    // else writes our own database.
    return halvane::sysInit(settings, library, load, [this] {
        runDetached(userDataTransfer().finishInterruptedImport(), u"finishing an interrupted import"_s, lcLibrary());
    });
}

void AppServices::startMediaSession(std::function<void()> raiseWindow)
{
    if (m_mediaSession) {
        return;
    }
    // The desktop's requests take the screens' path: PageManager's controls.
    MyAudioHandler &handler = audioHandler();
    PageManager &requests = pageManager();
    platform::CoverFiles &covers =
        keep(m_coverFiles, std::make_unique<platform::CoverFiles>(QString(), m_options.bundledCover), "coverFiles");
    CatalogueUriOpener &opener = keep(
        m_uriOpener, std::make_unique<CatalogueUriOpener>(catalogueStore(), settingsStore(), playerInvoke()), "uriOpener");
    MprisMediaSession &session =
        keep(m_mediaSession, std::make_unique<MprisMediaSession>(handler, requests, std::move(raiseWindow)), "mediaSession");
    session.setCoverFiles(&covers);
    session.setRateRange(PlaybackSpeed::minimum(), PlaybackSpeed::maximum());
    session.setUriOpener([&opener](const QString &uri, std::function<void(bool)> answer) {
        runDetached([](CatalogueUriOpener &opener, QString uri, std::function<void(bool)> answer) -> QCoro::Task<> {
            QCoro::Task<bool> opened = opener.open(std::move(uri));
            const bool accepted = co_await std::move(opened);
            answer(accepted);
        }(opener, uri, std::move(answer)), u"opening an address"_s, lcMpris());
    });
    session.start();
}

MyAudioHandler &AppServices::audioHandler()
{
    if (!m_audioHandler) {
        throw std::logic_error("the audio handler is used before setupServiceLocator");
    }
    return *m_audioHandler;
}

SqlManager &AppServices::sql()
{
    if (!m_sql) {
        const QString &path = m_options.databasePath;
        keep(m_sql, path.isEmpty() ? std::make_unique<SqlManager>() : std::make_unique<SqlManager>(path), "database");
    }
    return *m_sql;
}

SettingsStore &AppServices::settingsStore()
{
    if (!m_settingsStore) {
        SqlManager &database = sql();
        keep(m_settingsStore, std::make_unique<SettingsStore>(database), "settingsStore");
    }
    return *m_settingsStore;
}

LibraryStore &AppServices::libraryStore()
{
    if (!m_libraryStore) {
        SqlManager &database = sql();
        keep(m_libraryStore, std::make_unique<LibraryStore>(database), "libraryStore");
    }
    return *m_libraryStore;
}

CatalogueStore &AppServices::catalogueStore()
{
    if (!m_catalogueStore) {
        SqlManager &database = sql();
        keep(m_catalogueStore, std::make_unique<CatalogueStore>(database), "catalogueStore");
    }
    return *m_catalogueStore;
}

UserSettingsStore &AppServices::userSettingsStore()
{
    if (!m_userSettingsStore) {
        SqlManager &database = sql();
        keep(m_userSettingsStore, std::make_unique<UserSettingsStore>(database), "userSettingsStore");
    }
    return *m_userSettingsStore;
}

ContentServer &AppServices::contentServer()
{
    if (!m_contentServer) {
        keep(m_contentServer, std::make_unique<ContentServer>(m_options.contentServer), "contentServer");
    }
    return *m_contentServer;
}

MessageLoad &AppServices::messageLoad()
{
    if (!m_messageLoad) {
        SettingsStore &settings = settingsStore();
        CatalogueStore &catalogue = catalogueStore();
        ContentServer &server = contentServer();
        keep(m_messageLoad, std::make_unique<MessageLoad>(settings, catalogue, server), "messageLoad");
        // The catalogue's entity tag lives with the user's own data.
        m_messageLoad->setEntityTagFile(QFileInfo(sql().userDataPath()).dir().filePath(u"catalogue-etag"_s));
    }
    return *m_messageLoad;
}

PageManager &AppServices::pageManager()
{
    if (!m_pageManager) {
        MyAudioHandler &handler = audioHandler();
        LibraryStore &library = libraryStore();
        keep(m_pageManager, std::make_unique<PageManager>(handler, library), "pageManager");
    }
    return *m_pageManager;
}

PlayerInvoke &AppServices::playerInvoke()
{
    if (!m_playerInvoke) {
        PageManager &player = pageManager();
        keep(m_playerInvoke, std::make_unique<PlayerInvoke>(player, m_options.mediaHost), "playerInvoke");
    }
    return *m_playerInvoke;
}

ListeningAids &AppServices::listeningAids()
{
    if (!m_listeningAids) {
        MyAudioHandler &handler = audioHandler();
        LibraryStore &library = libraryStore();
        UserSettingsStore &settings = userSettingsStore();
        keep(m_listeningAids, std::make_unique<ListeningAids>(handler, library, settings), "listeningAids");
        runDetached(
            [](UserSettingsStore &store, LibraryStore &library) -> QCoro::Task<> {
                auto loaded = store.load();
                co_await std::move(loaded);
                auto placed = library.placeEarlierResumePositions();
                co_await std::move(placed);
            }(settings, library),
            u"reading our own settings"_s, lcApp());
    }
    return *m_listeningAids;
}

SessionKeeper &AppServices::sessionKeeper()
{
    if (!m_sessionKeeper) {
        MyAudioHandler &handler = audioHandler();
        SqlManager &database = sql();
        CatalogueStore &catalogue = catalogueStore();
        keep(m_sessionKeeper, std::make_unique<SessionKeeper>(handler, database, catalogue), "sessionKeeper");
    }
    return *m_sessionKeeper;
}

DownloadQueue &AppServices::downloads()
{
    if (!m_downloads) {
        SqlManager &database = sql();
        ContentServer &server = contentServer();
        MyAudioHandler &handler = audioHandler();
        DownloadStore &store = keep(m_downloadStore, std::make_unique<DownloadStore>(database), "downloadStore");
        // Beside our own database: in the user's data folder.
        const QString folder = m_options.downloadsFolder.isEmpty()
            ? QFileInfo(database.userDataPath()).dir().filePath(u"downloads"_s)
            : m_options.downloadsFolder;
        DownloadQueue &queue =
            keep(m_downloads, std::make_unique<DownloadQueue>(store, folder, &server), "downloads");
        handler.setLocalFiles([queue = QPointer<DownloadQueue>(&queue)](const MediaItem &item) {
            return queue ? queue->localFile(item.recording()) : std::nullopt;
        });
        // The storage rules, from our own settings.
        UserSettingsStore &rules = userSettingsStore();
        const auto limit = [&queue, &rules] { queue.setSpaceLimit(qint64(rules.downloadLimitMb()) * 1024 * 1024); };
        QObject::connect(&rules, &UserSettingsStore::downloadLimitMbChanged, &queue, limit);
        limit();
        keep(m_listenedRemoval, std::make_unique<ListenedRemoval>(handler, libraryStore(), rules, queue),
             "listenedRemoval");
        runDetached(queue.start(), u"reading the downloads"_s, lcApp());
    }
    return *m_downloads;
}

TranscriptIndex &AppServices::transcriptIndex()
{
    if (!m_transcriptIndex) {
        keep(m_transcriptIndex, std::make_unique<TranscriptIndex>(sql()), "transcriptIndex");
    }
    return *m_transcriptIndex;
}

TranscriptIndexer &AppServices::transcriptIndexer()
{
    if (!m_transcriptIndexer) {
        TranscriptIndex &index = transcriptIndex();
        CatalogueStore &catalogue = catalogueStore();
        SettingsStore &settings = settingsStore();
        ContentServer &server = contentServer();
        UserSettingsStore &own = userSettingsStore();
        MessageLoad &load = messageLoad();
        DownloadQueue &queue = downloads();
        TranscriptIndexer &indexer = keep(
            m_transcriptIndexer, std::make_unique<TranscriptIndexer>(index, catalogue, settings, server), "transcriptIndexer");
        indexer.setKeptFiles([queue = QPointer<DownloadQueue>(&queue)](const QString &number)
                                 -> std::optional<std::pair<QString, QString>> {
            if (!queue || queue->stateOf(number) != DownloadQueue::Done) {
                return std::nullopt;
            }
            return std::pair{queue->transcriptPath(number), queue->transcriptExtPath(number)};
        });
        // Runs after each catalogue load, once our own settings say whether to.
        auto startWhenKnown = [&indexer, &own] {
            if (own.isLoaded()) {
                indexer.setEnabled(own.transcriptSearch());
                indexer.start();
            }
        };
        QObject::connect(&load, &MessageLoad::finished, &indexer, startWhenKnown);
        QObject::connect(&own, &UserSettingsStore::loadedChanged, &indexer, startWhenKnown);
        QObject::connect(&own, &UserSettingsStore::transcriptSearchChanged, &indexer,
                         [&indexer, &own] { indexer.setEnabled(own.transcriptSearch()); });
    }
    return *m_transcriptIndexer;
}

ServiceHandles &AppServices::handles()
{
    if (!m_handles) {
        ServiceHandles::Stores stores{&catalogueStore(), &libraryStore(), &settingsStore(), &userSettingsStore()};
        ContentServer &server = contentServer();
        MessageLoad &load = messageLoad();
        ServiceHandles::About about{applicationVersion(), m_options.makerSite, m_options.mediaHost};
        keep(m_handles, std::make_unique<ServiceHandles>(stores, &server, &load, std::move(about)), "services");
    }
    return *m_handles;
}

AppConfigCubit &AppServices::appConfig()
{
    if (!m_appConfig) {
        SettingsStore &settings = settingsStore();
        keep(m_appConfig, std::make_unique<AppConfigCubit>(settings), "appConfig");
    }
    return *m_appConfig;
}

Navigator &AppServices::navigator()
{
    if (!m_navigator) {
        keep(m_navigator, std::make_unique<Navigator>(), "navigator");
    }
    return *m_navigator;
}

LocalizedTexts &AppServices::texts()
{
    if (!m_texts) {
        keep(m_texts, std::make_unique<LocalizedTexts>(QLocale(QLocale::Chinese)), "texts");
    }
    return *m_texts;
}

UserDataTransfer &AppServices::userDataTransfer()
{
    if (!m_userDataTransfer) {
        SqlManager &database = sql();
        SettingsStore &settings = settingsStore();
        UserSettingsStore &own = userSettingsStore();
        MessageLoad &load = messageLoad();
        auto transfer = std::make_unique<UserDataTransfer>(database, settings, own);
        // An imported audio source brings its catalogue, as choosing it does.
        transfer->setCatalogueReload([&load] { runDetached(load.load(), u"loading the catalogue"_s, lcCatalogue()); });
        keep(m_userDataTransfer, std::move(transfer), "userDataTransfer");
    }
    return *m_userDataTransfer;
}

void AppServices::releasePlayer()
{
    if (!m_audioHandler || m_audioHandler->isReleased()) {
        return;
    }
    if (m_listeningAids) {
        m_listeningAids->resume()->flush();
    }
    if (m_sessionKeeper) {
        m_sessionKeeper->flush();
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
    if (m_transcriptIndexer) {
        m_transcriptIndexer->stop();
    }
    if (m_contentServer) {
        m_contentServer->abortAll();
    }
    if (!m_sql) {
        return;
    }
    // From here on the database answers every read, and everything issued
    // later, at once with a closing error: a chain of operations ends by
    // itself instead of going on. The writes already issued are written.
    m_sql->close();
    // Every outcome is handed over while its waiter's owner still exists,
    // but the end of the program waits for that only so long.
    QDeadlineTimer deadline(m_options.shutdownWait);
    while (m_sql->pendingOperations() > 0 && !deadline.hasExpired()) {
        QEventLoop loop;
        QObject::connect(m_sql.get(), &SqlManager::allAnswered, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(deadline.remainingTime()), &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (const int left = m_sql->pendingOperations(); left > 0) {
        qCWarning(lcDatabase).noquote()
            << u"%1 database operations were still unanswered at the end of the program; they are given up"_s.arg(left);
    }
}

void AppServices::shutdown()
{
    releasePlayer();
    finishPendingWork();
    // Nothing is built any more, and nothing finds a service that is going.
    m_view.clear();
    while (!m_built.empty()) {
        const std::function<void()> destroy = std::move(m_built.back().destroy);
        m_built.pop_back();
        destroy();
    }
}

QStringList AppServices::built() const
{
    QStringList names;
    for (const Built &service : m_built) {
        names.append(service.name);
    }
    return names;
}

} // namespace halvane
