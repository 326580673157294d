// The composition root without a window: the services are built in the order
// of start-up, torn down in exactly the reverse order, shown to QML only
// while they live, and quitting releases the player before anything goes.
#include "app/app_services.h"
#include "audio_helpers/session_keeper.h"
#include "app_config/app_config_cubit.h"
#include "app_config/service_handles.h"
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "audio_helpers/player_invoke.h"
#include "store/catalogue_store.h"
#include "store/library_store.h"
#include "store/settings_store.h"
#include "store/user_settings_store.h"
#include "audio_helpers/listening_aids.h"
#include "downloads/download_queue.h"
#include "db_helpers/db_future.h"
#include "db_helpers/sql_manager.h"
#include "generated/localized_texts.h"
#include "platform/content_server.h"
#include "platform/fake_audio_player.h"
#include "platform/mpris/mpris_media_session.h"
#include "route/navigator.h"
#include "search/transcript_indexer.h"
#include "backup/user_data_transfer.h"
#include "view/common/qml_names.h"

#include <QJSEngine>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;
using namespace halvane;

class TestAppServices : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    FakeAudioPlayer *m_player = nullptr;

    // Services over a FakeAudioPlayer, a database of their own and an
    // address where no content server listens.
    std::unique_ptr<AppServices> makeServices(const QString &database, QUrl content = {})
    {
        QTcpServer unused;
        unused.listen(QHostAddress::LocalHost);
        const QUrl nowhere(u"http://127.0.0.1:%1"_s.arg(unused.serverPort()));
        ServiceOptions options{content.isEmpty() ? nowhere : content, nowhere, m_dir.filePath(database), [this] {
                                   auto player = std::make_unique<FakeAudioPlayer>();
                                   m_player = player.get();
                                   return std::unique_ptr<AudioPlayer>(std::move(player));
                               }};
        return std::make_unique<AppServices>(std::move(options));
    }

    // The names of the services built when each group is, in the order of
    // building: the audio handler, then the database's group, the window's,
    // the player's and the desktop's.
    static QStringList upToTheDatabase()
    {
        return {u"audioHandler"_s,    u"database"_s,        u"settingsStore"_s,     u"libraryStore"_s,
                u"catalogueStore"_s,  u"userSettingsStore"_s, u"listeningAids"_s,   u"sessionKeeper"_s,
                u"contentServer"_s,   u"messageLoad"_s,     u"downloadStore"_s,     u"downloads"_s,
                u"listenedRemoval"_s, u"transcriptIndex"_s, u"transcriptIndexer"_s, u"userDataTransfer"_s};
    }
    static QStringList upToTheWindow()
    {
        return upToTheDatabase() + QStringList{u"appConfig"_s, u"texts"_s, u"navigator"_s, u"services"_s};
    }
    static QStringList upToThePlayer() { return upToTheWindow() + QStringList{u"pageManager"_s, u"playerInvoke"_s}; }
    static QStringList upToTheDesktop()
    {
        return upToThePlayer() + QStringList{u"coverFiles"_s, u"uriOpener"_s, u"mediaSession"_s};
    }

    // The built services that are QObjects, by their names (the others are
    // left out of a watch).
    static QList<QObject *> builtObjects(AppServices &services)
    {
        const std::map<QString, std::function<QObject *()>> objects{
            {u"audioHandler"_s, [&] { return &services.audioHandler(); }},
            {u"database"_s, [&] { return &services.sql(); }},
            {u"settingsStore"_s, [&] { return &services.settingsStore(); }},
            {u"libraryStore"_s, [&] { return &services.libraryStore(); }},
            {u"catalogueStore"_s, [&] { return &services.catalogueStore(); }},
            {u"userSettingsStore"_s, [&] { return &services.userSettingsStore(); }},
            {u"listeningAids"_s, [&] { return &services.listeningAids(); }},
            {u"sessionKeeper"_s, [&] { return &services.sessionKeeper(); }},
            {u"contentServer"_s, [&] { return &services.contentServer(); }},
            {u"messageLoad"_s, [&] { return &services.messageLoad(); }},
            {u"downloads"_s, [&] { return &services.downloads(); }},
            {u"transcriptIndexer"_s, [&] { return &services.transcriptIndexer(); }},
            {u"userDataTransfer"_s, [&] { return &services.userDataTransfer(); }},
            {u"appConfig"_s, [&] { return &services.appConfig(); }},
            {u"texts"_s, [&] { return &services.texts(); }},
            {u"navigator"_s, [&] { return &services.navigator(); }},
            {u"services"_s, [&] { return &services.handles(); }},
            {u"pageManager"_s, [&] { return &services.pageManager(); }},
            {u"playerInvoke"_s, [&] { return &services.playerInvoke(); }},
            {u"mediaSession"_s, [&] { return services.mediaSession(); }},
        };
        QList<QObject *> found;
        for (const QString &name : services.built()) {
            if (const auto it = objects.find(name); it != objects.end()) {
                found.append(it->second());
            }
        }
        return found;
    }

    // `built` newest first, without the services left out of a watch: the
    // download store, the transcript index and the OpenUri answerer are no
    // QObjects, and the removal of listened downloads and the covers' copies
    // have no lookup of their own.
    static QStringList watchedInReverse(const QStringList &built)
    {
        QStringList reversed(built.crbegin(), built.crend());
        for (const QString &unwatched :
             {u"downloadStore"_s, u"transcriptIndex"_s, u"uriOpener"_s, u"listenedRemoval"_s, u"coverFiles"_s}) {
            reversed.removeOne(unwatched);
        }
        return reversed;
    }

    // Shuts `services` down and returns the names of the services watched
    // as they went, in that order; `releasedFirst` tells whether the first
    // to go found the player released.
    QStringList shutDownWatched(AppServices &services, bool &releasedFirst)
    {
        auto destroyed = std::make_shared<QStringList>();
        releasedFirst = false;
        for (QObject *object : builtObjects(services)) {
            connect(object, &QObject::destroyed, this, [this, destroyed, &releasedFirst, name = object->objectName()] {
                if (destroyed->isEmpty()) {
                    releasedFirst = m_player->isReleased();
                }
                destroyed->append(name);
            });
        }
        services.shutdown();
        return *destroyed;
    }

private slots:
    void startUpBuildsInOrderAndShutdownReversesIt()
    {
        auto services = makeServices(u"order.db"_s);
        QCoro::waitFor(services->setupServiceLocator());
        // The audio handler at once; the others at their first lookup.
        QCOMPARE(services->built(), QStringList{u"audioHandler"_s});
        QVERIFY(!ServiceHandles::published());

        // The database, its stores, the listener's aids (which follow the
        // player from the start), the last session, the content-server client, the catalogue
        // load and what the downloads and the transcript index need, for sysInit, before it returns.
        services->startSysInit();
        QCOMPARE(services->built(), upToTheDatabase());

        // The root view's first lookup builds what the window uses, the face
        // QML reaches last; the home page's builds the player's state.
        services->appConfig();
        QCOMPARE(services->built(), upToTheWindow());
        QCOMPARE(ServiceHandles::published(), &services->handles());
        services->pageManager();
        QCOMPARE(services->built(), upToThePlayer());
        services->startMediaSession([] {});
        const QStringList built = upToTheDesktop();
        QCOMPARE(services->built(), built);

        // Every service, watched as it goes.
        bool releasedFirst = false;
        const QStringList destroyed = shutDownWatched(*services, releasedFirst);
        QCOMPARE(destroyed, watchedInReverse(built));
        QVERIFY(releasedFirst);
        QVERIFY(services->built().isEmpty());
        // QML finds nothing that is gone.
        QVERIFY(!ServiceHandles::published());

        services->shutdown(); // twice is harmless
        services.reset();
    }

    // Whichever service is looked up first, the groups are built in one
    // order (each after those it uses, the player's after the window's) and
    // go in the reverse one.
    void groupsGoInReverseWhateverTheFirstLookup_data()
    {
        const QStringList database = upToTheDatabase();
        const QStringList window = upToTheWindow();
        const QStringList player = upToThePlayer();
        const QStringList desktop = upToTheDesktop();
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("built");
        QTest::newRow("the database") << u"database"_s << database;
        QTest::newRow("the download queue") << u"downloads"_s << database;
        QTest::newRow("the texts") << u"texts"_s << window;
        QTest::newRow("the face") << u"services"_s << window;
        QTest::newRow("the player invoke") << u"playerInvoke"_s << player;
        QTest::newRow("the media session") << u"mediaSession"_s << desktop;
    }

    void groupsGoInReverseWhateverTheFirstLookup()
    {
        QFETCH(QString, first);
        QFETCH(QStringList, built);
        auto services = makeServices(u"first-%1.db"_s.arg(first));
        QCoro::waitFor(services->setupServiceLocator());
        const std::map<QString, std::function<void()>> lookups{
            {u"database"_s, [&] { services->sql(); }},
            {u"downloads"_s, [&] { services->downloads(); }},
            {u"texts"_s, [&] { services->texts(); }},
            {u"services"_s, [&] { services->handles(); }},
            {u"playerInvoke"_s, [&] { services->playerInvoke(); }},
            {u"mediaSession"_s, [&] { services->startMediaSession([] {}); }},
        };
        lookups.at(first)();
        QCOMPARE(services->built(), built);

        // The rest, by any lookup, come after; all go in the reverse order.
        for (const auto &[name, lookup] : lookups) {
            lookup();
        }
        const QStringList all = services->built();
        QCOMPARE(all.mid(0, built.size()), built);
        bool releasedFirst = false;
        const QStringList destroyed = shutDownWatched(*services, releasedFirst);
        QCOMPARE(destroyed, watchedInReverse(all));
        QVERIFY(releasedFirst);
    }

    void lazyServicesNeverBuiltAreNotBuiltAtShutdown()
    {
        auto services = makeServices(u"lazy.db"_s);
        QCoro::waitFor(services->setupServiceLocator());
        services.reset();
        QVERIFY(!QFile::exists(m_dir.filePath(u"lazy.db"_s)));
    }

    void quittingReleasesThePlayer()
    {
        auto services = makeServices(u"quit.db"_s);
        QCoro::waitFor(services->setupServiceLocator());
        services->pageManager().init();
        QVERIFY(!services->audioHandler().isReleased());

        services->releasePlayer();
        QVERIFY(services->audioHandler().isReleased());
        QVERIFY(m_player->isReleased());
        QCOMPARE(m_player->calls().count(u"release"_s), 1);
        services->releasePlayer();
        services->shutdown();
    }

    void shutdownWithoutQuitStillReleasesThePlayerFirst()
    {
        auto services = makeServices(u"late.db"_s);
        QCoro::waitFor(services->setupServiceLocator());
        // The first service to go finds the player released (the handler
        // itself, built first, goes last, and its player with it).
        bool released = false;
        connect(&services->handles(), &QObject::destroyed, this, [&] { released = m_player->isReleased(); });
        services.reset();
        QVERIFY(released);
    }

    void quitWhileTheCatalogueLoadWaitsForTheNetwork()
    {
        // A content server that takes the request and never answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        auto services = makeServices(u"waiting.db"_s, QUrl(u"http://127.0.0.1:%1"_s.arg(silent.serverPort())));
        QCoro::waitFor(services->setupServiceLocator());
        services->startSysInit();
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
        QTcpSocket *request = silent.nextPendingConnection();
        services.reset();
        QTest::qWait(0); // whatever the aborted request resumes runs now, with nothing left
        // The request is given up, not left open.
        QTRY_VERIFY_WITH_TIMEOUT(request->state() == QAbstractSocket::UnconnectedState, 10000);
    }

    // A chain of reads that would go on for ever ends at shutdown by itself:
    // the first read after the database closes fails with the closing
    // error, and nothing is left waiting when the services go.
    void shutdownEndsAChainOfAnyLength()
    {
        auto services = makeServices(u"chain.db"_s);
        QCoro::waitFor(services->setupServiceLocator());
        int reads = 0;
        bool ended = false;
        QString failure;
        auto chain = [](SqlManager &sql, int &reads, bool &ended, QString &failure) -> QCoro::Task<> {
            try {
                for (;;) {
                    auto read = sql.queryCount(u"settings"_s);
                    co_await std::move(read);
                    ++reads;
                }
            } catch (const DbError &error) {
                failure = error.message();
            }
            ended = true;
        }(services->sql(), reads, ended, failure);
        // Far more links than any fixed number of rounds would wait for.
        QTRY_VERIFY_WITH_TIMEOUT(reads > 20, 10000);
        QVERIFY(!ended);
        services->shutdown();
        QVERIFY(ended);
        QVERIFY2(failure.contains(u"closing"_s), qPrintable(failure));
        QVERIFY(chain.isReady());
    }

    // Each singleton of Halvane.Core that is a shared service is made from
    // the face the root publishes: the root's own instance, which QML never
    // owns; none before the face is built or after shutdown.
    void qmlSingletonsAreTheRootsInstances()
    {
        auto services = makeServices(u"qml.db"_s);
        QVERIFY(!qml::ServiceHandlesType::create(nullptr, nullptr)); // before start-up: none
        QVERIFY(!qml::PageManagerType::create(nullptr, nullptr));
        QCoro::waitFor(services->setupServiceLocator());
        QVERIFY(!qml::LocalizedTextsType::create(nullptr, nullptr));
        services->handles();
        QVERIFY(!services->built().contains(u"pageManager"_s));

        // The player's state, built at QML's first lookup.
        PageManager *pageManager = qml::PageManagerType::create(nullptr, nullptr);
        QVERIFY(services->built().contains(u"pageManager"_s));
        QCOMPARE(pageManager, &services->pageManager());
        const QList<std::pair<QObject *, QObject *>> made{
            {pageManager, &services->pageManager()},
            {qml::PlayerInvokeType::create(nullptr, nullptr), &services->playerInvoke()},
            {qml::AppConfigCubitType::create(nullptr, nullptr), &services->appConfig()},
            {qml::ServiceHandlesType::create(nullptr, nullptr), &services->handles()},
            {qml::LocalizedTextsType::create(nullptr, nullptr), &services->texts()},
            {qml::RouterSingleton::create(nullptr, nullptr), &services->navigator()},
            {qml::ListeningAidsType::create(nullptr, nullptr), &services->listeningAids()},
            {qml::DownloadQueueType::create(nullptr, nullptr), &services->downloads()},
            {qml::TranscriptIndexerType::create(nullptr, nullptr), &services->transcriptIndexer()},
            {qml::UserDataTransferType::create(nullptr, nullptr), &services->userDataTransfer()},
        };
        for (const auto &[singleton, service] : made) {
            QCOMPARE(singleton, service);
            QCOMPARE(QJSEngine::objectOwnership(singleton), QJSEngine::CppOwnership);
        }

        services->shutdown();
        QVERIFY(!qml::ServiceHandlesType::create(nullptr, nullptr));
        QVERIFY(!qml::PageManagerType::create(nullptr, nullptr));
        QVERIFY(!qml::RouterSingleton::create(nullptr, nullptr));
    }
};

QTEST_GUILESS_MAIN(TestAppServices)
#include "tst_app_services.moc"
