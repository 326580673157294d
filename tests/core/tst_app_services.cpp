// The composition root without a window: the services are built in the order
// of start-up, torn down in exactly the reverse order, shown in the view
// only while they live, and quitting releases the player before anything goes.
#include "app/app_services.h"
#include "audio_helpers/session_keeper.h"
#include "app_config/app_config_cubit.h"
#include "app_config/service_handles.h"
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "audio_helpers/player_invoke.h"
#include "common/service_locator.h"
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

#include <QJSEngine>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;

class TestAppServices : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    FakeAudioPlayer *m_player = nullptr;

    // Services over a FakeAudioPlayer, a database of their own and an
    // address where no content server listens.
    std::unique_ptr<AppServices> makeServices(ServiceLocator &view, const QString &database, QUrl content = {})
    {
        QTcpServer unused;
        unused.listen(QHostAddress::LocalHost);
        const QUrl nowhere(u"http://127.0.0.1:%1"_s.arg(unused.serverPort()));
        ServiceOptions options{content.isEmpty() ? nowhere : content, nowhere, m_dir.filePath(database), [this] {
                                   auto player = std::make_unique<FakeAudioPlayer>();
                                   m_player = player.get();
                                   return std::unique_ptr<AudioPlayer>(std::move(player));
                               }};
        return std::make_unique<AppServices>(std::move(options), view);
    }

private slots:
    void startUpBuildsInOrderAndShutdownReversesIt()
    {
        ServiceLocator view;
        auto services = makeServices(view, u"order.db"_s);
        QVERIFY(!view.isRegistered<MyAudioHandler>());

        QCoro::waitFor(services->setupServiceLocator());
        // The audio handler at once; the others are only shown.
        QCOMPARE(services->built(), QStringList{u"audioHandler"_s});
        QVERIFY(view.isRegistered<PageManager>());
        QVERIFY(view.isRegistered<SqlManager>());
        QCOMPARE(&view.get<MyAudioHandler>(), &services->audioHandler());

        // The database, its stores, the listener's aids (which follow the
        // player from the start), the last session, the content-server client and the catalogue
        // load for sysInit, before it returns.
        services->startSysInit();
        const QStringList forSysInit{u"audioHandler"_s,      u"database"_s,      u"settingsStore"_s,
                                     u"libraryStore"_s,      u"catalogueStore"_s, u"userSettingsStore"_s,
                                     u"listeningAids"_s,     u"sessionKeeper"_s, u"contentServer"_s, u"messageLoad"_s,
                                     u"downloadStore"_s,     u"downloads"_s,       u"listenedRemoval"_s,
                                     u"transcriptIndex"_s,   u"transcriptIndexer"_s};
        QCOMPARE(services->built(), forSysInit);

        // The root view's lookups, in the order the window makes them.
        QCOMPARE(&view.get<AppConfigCubit>(), &services->appConfig());
        view.get<LocalizedTexts>();
        PageManager &pageManager = view.get<PageManager>();
        QCOMPARE(&view.get<PageManager>(), &pageManager);
        view.get<PlayerInvoke>();
        view.get<LibraryStore>();
        view.get<ServiceHandles>();
        view.get<Navigator>();
        services->startMediaSession([] {});
        const QStringList built = forSysInit
            + QStringList{u"appConfig"_s, u"texts"_s,     u"pageManager"_s, u"playerInvoke"_s,
                          u"services"_s,  u"navigator"_s, u"coverFiles"_s,  u"uriOpener"_s, u"mediaSession"_s};
        QCOMPARE(services->built(), built);

        // Every service, watched as it goes.
        QStringList destroyed;
        bool releasedFirst = false;
        // (The catalogue load is no QObject: it is left out of the watch.)
        QList<QObject *> objects{&services->audioHandler(),   &services->sql(),          &services->settingsStore(),
                                 &services->libraryStore(),   &services->catalogueStore(),
                                 &services->userSettingsStore(), &services->listeningAids(), &services->sessionKeeper(),
                                 &services->contentServer(),
                                 &services->appConfig(),      &services->texts(),        &services->pageManager(),
                                 &services->playerInvoke(),   &services->handles(),      &services->navigator(),
                                 services->mediaSession(),    &services->downloads(),    &services->transcriptIndexer()};
        for (QObject *object : objects) {
            connect(object, &QObject::destroyed, this, [&, object] {
                if (destroyed.isEmpty()) {
                    releasedFirst = m_player->isReleased();
                }
                destroyed.append(object->objectName());
            });
        }
        services->shutdown();
        QStringList reversed(built.crbegin(), built.crend());
        reversed.removeOne(u"messageLoad"_s);
        reversed.removeOne(u"downloadStore"_s);
        // (Nor is the removal of listened downloads, which works for the queue alone.)
        reversed.removeOne(u"listenedRemoval"_s);
        // (Nor are the covers' copies and the OpenUri answerer, which only the media session uses.)
        reversed.removeOne(u"coverFiles"_s);
        reversed.removeOne(u"uriOpener"_s);
        // (Nor is the transcript index, which is no QObject.)
        reversed.removeOne(u"transcriptIndex"_s);
        QCOMPARE(destroyed, reversed);
        QVERIFY(releasedFirst);
        QVERIFY(services->built().isEmpty());
        // The view shows nothing that is gone, and builds nothing any more.
        QVERIFY(!view.isRegistered<MyAudioHandler>());
        QVERIFY(!view.isRegistered<PageManager>());
        QVERIFY(!view.isRegistered<Navigator>());

        services->shutdown(); // twice is harmless
        services.reset();
        QCOMPARE(destroyed.size(), reversed.size());
    }

    void lazyServicesNeverBuiltAreNotBuiltAtShutdown()
    {
        ServiceLocator view;
        auto services = makeServices(view, u"lazy.db"_s);
        QCoro::waitFor(services->setupServiceLocator());
        services.reset();
        QVERIFY(!QFile::exists(m_dir.filePath(u"lazy.db"_s)));
    }

    void quittingReleasesThePlayer()
    {
        ServiceLocator view;
        auto services = makeServices(view, u"quit.db"_s);
        QCoro::waitFor(services->setupServiceLocator());
        view.get<PageManager>().init();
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
        ServiceLocator view;
        auto services = makeServices(view, u"late.db"_s);
        QCoro::waitFor(services->setupServiceLocator());
        // The first service to go finds the player released (the handler
        // itself, built first, goes last, and its player with it).
        bool released = false;
        connect(&services->navigator(), &QObject::destroyed, this, [&] { released = m_player->isReleased(); });
        services.reset();
        QVERIFY(released);
    }

    void quitWhileTheCatalogueLoadWaitsForTheNetwork()
    {
        // A content server that takes the request and never answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        ServiceLocator view;
        auto services = makeServices(view, u"waiting.db"_s, QUrl(u"http://127.0.0.1:%1"_s.arg(silent.serverPort())));
        QCoro::waitFor(services->setupServiceLocator());
        services->startSysInit();
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
        services.reset();
        QTest::qWait(0); // whatever the aborted request resumes runs now, with nothing left
        QVERIFY(!view.isRegistered<SqlManager>());
    }

    // A chain of reads that would go on for ever ends at shutdown by itself:
    // the first read after the database closes fails with the closing
    // error, and nothing is left waiting when the services go.
    void shutdownEndsAChainOfAnyLength()
    {
        ServiceLocator view;
        auto services = makeServices(view, u"chain.db"_s);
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

    void qmlSingletonsAreTheProgramsInstances()
    {
        auto services = makeServices(ServiceLocator::instance(), u"qml.db"_s);
        QVERIFY(!PageManager::create(nullptr, nullptr)); // before start-up: none
        QCoro::waitFor(services->setupServiceLocator());

        PageManager *pageManager = PageManager::create(nullptr, nullptr);
        QCOMPARE(pageManager, &services->pageManager());
        QCOMPARE(QJSEngine::objectOwnership(pageManager), QJSEngine::CppOwnership);
        QCOMPARE(PlayerInvoke::create(nullptr, nullptr), &services->playerInvoke());
        QCOMPARE(AppConfigCubit::create(nullptr, nullptr), &services->appConfig());
        QCOMPARE(ServiceHandles::create(nullptr, nullptr), &services->handles());
        QCOMPARE(LocalizedTexts::create(nullptr, nullptr), &services->texts());

        services->shutdown();
        QVERIFY(!PageManager::create(nullptr, nullptr));
    }
};

QTEST_GUILESS_MAIN(TestAppServices)
#include "tst_app_services.moc"
