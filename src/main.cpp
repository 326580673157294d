// Halvane's composition root: parses the options, runs the start-up sequence
// and wires the services to the window. No behaviour lives here.
#include "app_config/app_config_cubit.h"
#include "app_config/launch_options.h"
#include "app_config/service_handles.h"
#include "app_config/toolkit_translations.h"
#include "audio_helpers/page_manager.h"
#include "audio_helpers/player_invoke.h"
#include "audio_helpers/service_locator.h"
#include "audio_helpers/service_setup.h"
#include "common/detached.h"
#include "db_helpers/library_records.h"
#include "db_helpers/sql_manager.h"
#include "db_helpers/sys_init.h"
#include "generated/localized_texts.h"
#include "platform/content_server.h"
#include "platform/image_cache.h"
#include "platform/mpris/mpris_media_session.h"
#include "route/navigator.h"
#include "audio_helpers/my_audio_handler.h"
#include "db_helpers/sql_manager.h"
#include "view/message/all_message.h"
#include "view/player/playing_page.h"
#include "view/player/lyric/playing_lrc.h"
#include "view/player/lyric/transcript_list_model.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <QCoroTask>

#include <clocale>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace halvane;

int main(int argc, char *argv[])
{
    // Options first: --help and --version need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const auto parsed = parseLaunchOptions(arguments);
    if (const auto *exit = std::get_if<LaunchExit>(&parsed)) {
        std::fputs(exit->text.toUtf8().append('\n').constData(), exit->code == 0 ? stdout : stderr);
        return exit->code;
    }
    const LaunchOptions options = std::get<LaunchOptions>(parsed);

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"halvane"_s);
    QGuiApplication::setApplicationDisplayName(u"Halvane"_s);
    QGuiApplication::setApplicationVersion(applicationVersion());
    QGuiApplication::setDesktopFileName(u"halvane"_s);

    // The audio engine reads numbers in the C locale.
    std::setlocale(LC_NUMERIC, "C");

    // A desktop window has no screen orientation to ask for.

    ServiceLocator &locator = ServiceLocator::instance();
    QCoro::waitFor(setupServiceLocator(locator));
    // The services go last, after the window and everything below that uses
    // them: the home page calls PageManager's dispose as it goes away.
    struct ServicesShutdown {
        ServiceLocator &locator;
        ~ServicesShutdown() { locator.shutdown(); }
    } servicesShutdown{locator};

    ContentServer contentServer(options.contentServer);
    runDetached(sysInit(locator.get<SqlManager>(), contentServer), u"start-up"_s);

    QQuickStyle::setStyle(u"Material"_s);
    // Outlives the engine, which uses it until its end.
    platform::CachedNetworkAccessManagerFactory imageCache;
    QQmlApplicationEngine engine;
    engine.setNetworkAccessManagerFactory(&imageCache);
    LocalizedTexts texts;
    qmlRegisterSingletonInstance("Halvane.Core", 1, 0, "S", &texts);
    PageManager &pageManager = locator.get<PageManager>();
    qmlRegisterSingletonInstance("Halvane.Core", 1, 0, "PageManager", &pageManager);
    PlayerInvoke playerInvoke(pageManager, options.mediaHost);
    qmlRegisterSingletonInstance("Halvane.Core", 1, 0, "PlayerInvoke", &playerInvoke);
    LibraryRecords libraryRecords(locator.get<SqlManager>());
    qmlRegisterSingletonInstance("Halvane.Core", 1, 0, "LibraryRecords", &libraryRecords);
    qmlRegisterType<AllMessage>("Halvane.Core", 1, 0, "AllMessage");
    qmlRegisterType<PlayingPage>("Halvane.Core", 1, 0, "PlayingPage");
    qmlRegisterUncreatableType<MessageListModel>("Halvane.Core", 1, 0, "MessageListModel", u"made by screens"_s);
    qmlRegisterUncreatableType<SqlManager>("Halvane.Core", 1, 0, "SqlManager", u"a shared service"_s);
    qmlRegisterUncreatableType<PageManager>("Halvane.Core", 1, 0, "PlayerState", u"the player's button states"_s);
    qmlRegisterUncreatableMetaObject(halvane::staticMetaObject, "Halvane.Core", 1, 0, "Processing", u"the player's processing states"_s);
    qmlRegisterType<PlayingLrc>("Halvane.Core", 1, 0, "PlayingLrc");
    qmlRegisterUncreatableType<TranscriptListModel>("Halvane.Core", 1, 0, "TranscriptListModel", u"made by PlayingLrc"_s);
    qmlRegisterUncreatableType<ContentServer>("Halvane.Core", 1, 0, "ContentServer", u"a shared service"_s);
    ServiceHandles services(&locator.get<SqlManager>(), &contentServer);
    qmlRegisterSingletonInstance("Halvane.Core", 1, 0, "Services", &services);

    // The look and language, read from the settings; the window and the theme follow it.
    AppConfigCubit appConfig(locator.get<SqlManager>());
    qmlRegisterSingletonInstance("Halvane.Core", 1, 0, "AppConfigCubit", &appConfig);
    ToolkitTranslations toolkitTranslations(&engine);
    toolkitTranslations.apply(appConfig.state().language);
    QObject::connect(&appConfig, &AppConfigCubit::stateChanged, &toolkitTranslations,
                     [&toolkitTranslations](const AppConfig &config) { toolkitTranslations.apply(config.language); });
    // The navigation stack every screen pushes to.
    Navigator navigator;
    qmlRegisterSingletonInstance("Halvane.Core", 1, 0, "Router", &navigator);
    qmlRegisterType<Navigator>("Halvane.Core", 1, 0, "Navigator");

    engine.load(QUrl(u"qrc:/qt/qml/Halvane/Main.qml"_s));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());

    // The desktop's media controls; without a session bus Halvane runs on without them.
    MprisMediaSession mediaSession(locator.get<MyAudioHandler>(), pageManager, [window] {
        window->show();
        window->raise();
        window->requestActivate();
    });
    mediaSession.start();
    return QGuiApplication::exec();
}
