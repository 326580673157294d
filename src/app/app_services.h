// Every shared service of Halvane, owned in one place. The audio handler is
// built first, by setupServiceLocator; the others are plain members of four
// groups, each built whole in dependency order at the first lookup of one of
// its services, after the groups it uses:
//   the database's   the database, its stores and what start-up runs over them
//                    (at its first lookup: in the program, sysInit's first step)
//   the window's     the look and language, the texts, the routes and the face
//                    QML reaches (after sysInit has issued its settings query)
//   the player's     PageManager and PlayerInvoke (at the home page's lookup)
//   the desktop's    the media session (once the window can be raised)
// So the groups are always built in this order, and they are destroyed in
// the reverse one, each group's members newest first.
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

namespace halvane {

class AppConfigCubit;
class AudioPlayer;
class ContentServer;
class CatalogueStore;
class DownloadQueue;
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
class SettingsStore;
class SqlManager;
class UserDataTransfer;
class UserSettingsStore;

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
    explicit AppServices(ServiceOptions options);
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    // The first step of start-up: builds and initializes the audio handler;
    // the other services are built at their first lookup.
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

    // --- the services, in dependency order (each group built at its first call) ---
    MyAudioHandler &audioHandler();
    // The database's group.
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
    // Resume, speed and sleep timer; our own settings are read for it when
    // it is built.
    ListeningAids &listeningAids();
    // The last session, given back to the player at start and kept from then on.
    SessionKeeper &sessionKeeper();
    // Messages kept for offline listening; when it is built it reads what
    // is kept and takes up unfinished downloads. The player plays a kept
    // message from its file.
    DownloadQueue &downloads();
    // The transcript index and its background indexer, which runs after each
    // catalogue load while "Search inside transcripts" is on.
    TranscriptIndex &transcriptIndex();
    TranscriptIndexer &transcriptIndexer();
    // Export and import of everything the user made.
    UserDataTransfer &userDataTransfer();
    // The window's group. The face QML reaches (QML name `Services`): from
    // its building until shutdown, the singletons of Halvane.Core are this
    // root's services.
    ServiceHandles &handles();
    AppConfigCubit &appConfig();
    Navigator &navigator();
    LocalizedTexts &texts();
    // The player's group.
    PageManager &pageManager();
    PlayerInvoke &playerInvoke();
    // The desktop's group, once startMediaSession has built it.
    MprisMediaSession *mediaSession() const;

    // Keeps where the playing message stopped, then releases the audio
    // player and waits until it is released: the sound stops before
    // anything is destroyed. Called on quit; idempotent.
    void releasePlayer();
    // Ends the content server's open requests, closes the database (reads
    // and later operations fail at once) and lets it hand over what was
    // issued, so that no coroutine is left waiting when the services go;
    // waits for that at most ServiceOptions::shutdownWait. Part of shutdown().
    void finishPendingWork();
    // releasePlayer(), finishPendingWork(), withdraws the face from QML, then
    // destroys every built service, newest first. Idempotent; the destructor
    // calls it.
    void shutdown();

    // The object names of the built services ("audioHandler", "database", …),
    // in the order they were built.
    QStringList built() const;

private:
    struct Database;
    struct Window;
    struct Player;
    struct Desktop;
    Database &database();
    Window &window();
    Player &player();

    ServiceOptions m_options;
    bool m_sysInitStarted = false;

    // In the order of building: destroyed from the bottom up.
    std::unique_ptr<MyAudioHandler> m_audioHandler;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<Player> m_player;
    std::unique_ptr<Desktop> m_desktop;
};

} // namespace halvane
