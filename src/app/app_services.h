// Every shared service of Halvane, owned in one place. Services are built in
// the order of start-up (the audio handler at once, the rest at their first
// lookup, each after the services it uses) and destroyed in exactly the
// reverse of the order in which they were built. Each is shown in the
// ServiceLocator view while it lives; QML reaches them through that view.
//
// Headless: no window and no QML engine here (app/application.h adds them).
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace halvane {

class AppConfigCubit;
class AudioPlayer;
class CatalogueUriOpener;
class ContentServer;
class CatalogueStore;
class DownloadQueue;
class ListenedRemoval;
class DownloadStore;
class LibraryStore;
class ListeningAids;
class SessionKeeper;
class LocalizedTexts;
class MessageLoad;
class TranscriptIndex;
class TranscriptIndexer;
class MprisMediaSession;
class MyAudioHandler;
class Navigator;
class PageManager;
class PlayerInvoke;
class ServiceHandles;
class ServiceLocator;
class SettingsStore;
class SqlManager;
class UserDataTransfer;
class UserSettingsStore;
namespace platform {
class CoverFiles;
}

struct ServiceOptions {
    // Base addresses of the content server and of the media host.
    QUrl contentServer;
    QUrl mediaHost;
    // Empty: message_db.db in the user's documents folder.
    QString databasePath;
    // Empty: the player over libmpv. Tests give a FakeAudioPlayer.
    std::function<std::unique_ptr<AudioPlayer>()> makePlayer;
    // The maker's web site named on the About screen.
    QString makerSite;
    // The picture the desktop's media controls show while the cover is not
    // at hand (a Qt resource path); empty: none.
    QString bundledCover;
    // Empty: "downloads" beside our own database (in the user's data folder).
    QString downloadsFolder;
    // How long the end of the program waits for the database to hand over
    // what was issued before it gives up on it.
    std::chrono::milliseconds shutdownWait = std::chrono::seconds(5);
};

class AppServices
{
public:
    explicit AppServices(ServiceOptions options, ServiceLocator &view);
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    // The first step of start-up: builds and initializes the audio handler and shows it
    // in the view, then shows the other services, each to be built at its
    // first lookup.
    QCoro::Task<> setupServiceLocator();
    // The next step: starts sysInit and returns without waiting; its
    // settings query has been issued when this returns.
    void startSysInit();
    // sysInit over these services, for whoever waits for its end (tests).
    QCoro::Task<> sysInit();
    // Connects the desktop's media controls; `raiseWindow` answers their
    // Raise request, the catalogue answers their OpenUri, and they get the
    // cover as a local file. Without a session bus the program goes on without them.
    void startMediaSession(std::function<void()> raiseWindow);

    // --- the services, in dependency order (each built at its first call) ---
    MyAudioHandler &audioHandler();
    SqlManager &sql();
    // The typed stores: the only users of the database.
    SettingsStore &settingsStore();
    LibraryStore &libraryStore();
    CatalogueStore &catalogueStore();
    // Our own settings, in our own database.
    UserSettingsStore &userSettingsStore();
    ContentServer &contentServer();
    // The catalogue load of this run (it keeps which load is the latest).
    MessageLoad &messageLoad();
    PageManager &pageManager();
    PlayerInvoke &playerInvoke();
    // Resume, speed and sleep timer; built by sysInit, which also reads our
    // own settings for it.
    ListeningAids &listeningAids();
    // The last session, given back to the player at start and kept from then on.
    SessionKeeper &sessionKeeper();
    // Messages kept for offline listening; built by sysInit, which also
    // reads what is kept and takes up unfinished downloads. The player
    // plays a kept message from its file.
    DownloadQueue &downloads();
    // The transcript index and its background indexer, which runs after each
    // catalogue load while "Search inside transcripts" is on.
    TranscriptIndex &transcriptIndex();
    TranscriptIndexer &transcriptIndexer();
    ServiceHandles &handles();
    AppConfigCubit &appConfig();
    Navigator &navigator();
    LocalizedTexts &texts();
    // Export and import of everything the user made.
    UserDataTransfer &userDataTransfer();
    MprisMediaSession *mediaSession() const { return m_mediaSession.get(); }

    // Keeps where the playing message stopped, then releases the audio
    // player and waits until it is released: the sound stops before
    // anything is destroyed. Called on quit; idempotent.
    void releasePlayer();
    // Ends the content server's open requests, closes the database (reads
    // and later operations fail at once) and lets it hand over what was
    // issued, so that no coroutine is left waiting when the services go;
    // waits for that at most ServiceOptions::shutdownWait. Part of shutdown().
    void finishPendingWork();
    // releasePlayer(), finishPendingWork(), then destroys every built service, newest first, each
    // withdrawn from the view before it goes. Idempotent; the destructor
    // calls it.
    void shutdown();

    // The object names of the built services ("audioHandler", "database", …),
    // in the order they were built.
    QStringList built() const;

private:
    template<typename T>
    T &keep(std::unique_ptr<T> &slot, std::unique_ptr<T> service, const char *name);

    ServiceOptions m_options;
    ServiceLocator &m_view;
    bool m_sysInitStarted = false;

    std::unique_ptr<MyAudioHandler> m_audioHandler;
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<SettingsStore> m_settingsStore;
    std::unique_ptr<LibraryStore> m_libraryStore;
    std::unique_ptr<CatalogueStore> m_catalogueStore;
    std::unique_ptr<UserSettingsStore> m_userSettingsStore;
    std::unique_ptr<ContentServer> m_contentServer;
    std::unique_ptr<MessageLoad> m_messageLoad;
    std::unique_ptr<PageManager> m_pageManager;
    std::unique_ptr<PlayerInvoke> m_playerInvoke;
    std::unique_ptr<ListeningAids> m_listeningAids;
    std::unique_ptr<SessionKeeper> m_sessionKeeper;
    std::unique_ptr<DownloadStore> m_downloadStore;
    std::unique_ptr<DownloadQueue> m_downloads;
    std::unique_ptr<ListenedRemoval> m_listenedRemoval;
    std::unique_ptr<TranscriptIndex> m_transcriptIndex;
    std::unique_ptr<TranscriptIndexer> m_transcriptIndexer;
    std::unique_ptr<ServiceHandles> m_handles;
    std::unique_ptr<platform::CoverFiles> m_coverFiles;
    std::unique_ptr<CatalogueUriOpener> m_uriOpener;
    std::unique_ptr<MprisMediaSession> m_mediaSession;
    std::unique_ptr<AppConfigCubit> m_appConfig;
    std::unique_ptr<Navigator> m_navigator;
    std::unique_ptr<LocalizedTexts> m_texts;
    std::unique_ptr<UserDataTransfer> m_userDataTransfer;

    // One step per built service: withdraws it from the view and destroys it.
    struct Built {
        QString name;
        std::function<void()> destroy;
    };
    std::vector<Built> m_built;
};

} // namespace halvane
