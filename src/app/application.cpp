#include "app/application.h"

#include "app/app_services.h"
#include "app_config/app_config_cubit.h"
#include "app_config/launch_options.h"
#include "app_config/toolkit_translations.h"
#include "common/logging.h"
#include "platform/directories.h"
#include "platform/image_cache.h"
#include "platform/memory_return.h"
#include "platform/scene_graph.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "platform/window_placement.h"
#include "route/navigator.h"

#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QtQml/qqmlextensionplugin.h>

#include <QCoroTask>

#include <clocale>
#include <cstdio>

// The two QML modules are static libraries: their types and files are
// linked in and registered here.
Q_IMPORT_QML_PLUGIN(HalvaneCorePlugin)
Q_IMPORT_QML_PLUGIN(HalvanePlugin)

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

platform::DrawingChoice drawingChoice(LaunchOptions::Renderer renderer)
{
    switch (renderer) {
    case LaunchOptions::Renderer::Cpu:
        return platform::DrawingChoice::Cpu;
    case LaunchOptions::Renderer::Gpu:
        return platform::DrawingChoice::Gpu;
    case LaunchOptions::Renderer::Auto:
        break;
    }
    return platform::DrawingChoice::Auto;
}

// The token by which the desktop lets a started program take the focus.
QString activationToken()
{
    const QString wayland = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return wayland.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : wayland;
}

// Brings the window to the front, out of the task bar when minimized.
void raiseWindow(QQuickWindow *window)
{
    if (window->windowStates().testFlag(Qt::WindowMinimized)) {
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
    window->requestActivate();
}

} // namespace

Application::Application(int &argc, char **argv)
    : m_argc(argc)
    , m_argv(argv)
{
}

Application::~Application()
{
    // Newest first: Qt's texts and the window, then the services, then the
    // GUI application. The player has been released on quit.
    m_termination.reset();
    m_placement.reset();
    m_toolkitTranslations.reset();
    m_engine.reset();
    m_cpuDrawingLook.reset();
    m_imageCache.reset();
    m_services.reset();
    m_instance.reset();
    m_gui.reset();
    removeConsoleHandler();
}

int Application::run()
{
    // Options first: --help and --version need no display.
    QStringList arguments;
    for (int i = 0; i < m_argc; ++i) {
        arguments.append(QString::fromLocal8Bit(m_argv[i]));
    }
    const auto parsed = parseLaunchOptions(arguments);
    if (const auto *exit = std::get_if<LaunchExit>(&parsed)) {
        std::fputs(exit->text.toUtf8().append('\n').constData(), exit->code == 0 ? stdout : stderr);
        return exit->code;
    }
    const LaunchOptions options = std::get<LaunchOptions>(parsed);
    platform::returnLargeBlocksWhenFreed();

    // The GUI toolkit, with Qt Widgets for the file dialog where the desktop
    // has no chooser of its own. A desktop window has no screen orientation to ask for.
    m_gui = std::make_unique<QApplication>(m_argc, m_argv);
    QGuiApplication::setApplicationName(u"halvane"_s);
    QGuiApplication::setApplicationDisplayName(u"Halvane"_s);
    QGuiApplication::setApplicationVersion(applicationVersion());
    QGuiApplication::setDesktopFileName(u"halvane"_s);
    // The installed icon; from the build tree, the launcher picture.
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(u"halvane"_s, QIcon(u":/qt/qml/Halvane/assets/img/launcher.png"_s)));
    installConsoleHandler();
    // The audio engine reads numbers in the C locale.
    std::setlocale(LC_NUMERIC, "C");

    // One Halvane per session: a later start brings the running one forward and ends.
    m_instance = std::make_unique<SingleInstance>(options.contentServer);
    const SingleInstance::Claim claim = m_instance->claim(activationToken());
    switch (claim.outcome) {
    case SingleInstance::Outcome::First:
        break;
    case SingleInstance::Outcome::Activated:
        std::fputs("halvane: Halvane is already running; its window comes to the front\n", stdout);
        return 0;
    case SingleInstance::Outcome::OtherContentServer:
        std::fputs(u"halvane: Halvane is already running with the content server %1; quit it first to use %2\n"_s
                       .arg(claim.detail, options.contentServer.toString())
                       .toUtf8()
                       .constData(),
                   stderr);
        return 1;
    case SingleInstance::Outcome::NoBus:
        qCInfo(lcApp).noquote() << u"cannot look for a running Halvane (%1); starting anyway"_s.arg(claim.detail);
        break;
    }

    // The services: the audio handler now, the others at their first lookup.
    m_services = std::make_unique<AppServices>(
        ServiceOptions{options.contentServer, options.mediaHost, QString(), {}, options.makerSite,
                       u":/qt/qml/Halvane/assets/img/cover.jpg"_s});
    QCoro::waitFor(m_services->setupServiceLocator());
    // The background start-up, not waited for.
    m_services->startSysInit();

    // The root view, drawn on the CPU where OpenGL would be rasterised there.
    const platform::Drawing drawing = platform::chooseDrawing(drawingChoice(options.renderer));
    QQuickStyle::setStyle(u"Material"_s);
    m_imageCache = std::make_unique<platform::CachedNetworkAccessManagerFactory>();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->setNetworkAccessManagerFactory(m_imageCache.get());
    if (drawing == platform::Drawing::Cpu) {
        m_cpuDrawingLook = std::make_unique<platform::CpuDrawingLook>(platform::privateCacheDirectory(u"cpu-look"_s));
        m_engine->addUrlInterceptor(m_cpuDrawingLook.get());
    }
    // Where the linked-in modules keep their files (not searched by default in Qt 6.4).
    m_engine->addImportPath(u"qrc:/qt/qml"_s);
    // The look and language, read from the settings; the window, the theme
    // and Qt's own texts follow it. (Its first lookup builds the root view's
    // services and publishes the face QML reaches them through.)
    AppConfigCubit &appConfig = m_services->appConfig();
    m_toolkitTranslations = std::make_unique<ToolkitTranslations>(m_engine.get(), appConfig);

    // The window opens where and as large as it was at the end of the last run.
    WindowPlacementFile placementFile(WindowPlacementFile::defaultPath());
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens()) {
        screens.append(screen->availableGeometry());
    }
    m_engine->setInitialProperties(
        initialWindowProperties(fitToScreens(placementFile.read(), screens, QSize(320, 560) /* Main.qml's minimum */)));

    m_engine->load(QUrl(u"qrc:/qt/qml/Halvane/Main.qml"_s));
    if (m_engine->rootObjects().isEmpty()) {
        qCCritical(lcApp) << "the window could not be built";
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    m_placement = std::make_unique<WindowPlacementKeeper>(window, placementFile);
    // Later starts bring this window forward.
    m_instance->setActivationHandler([window](const QString &token) {
        if (!token.isEmpty()) {
            // Qt's Wayland platform takes the focus with the token it finds here.
            qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
        }
        raiseWindow(window);
    });
    if (m_instance->pendingActivation()) {
        raiseWindow(window);
    }
    if (!options.openLocation.isEmpty()) {
        m_services->navigator().push(options.openLocation);
    }

    // The desktop's media controls; without a session bus Halvane runs on without them.
    m_services->startMediaSession([window] { raiseWindow(window); });

    // The desktop's request to end (SIGTERM) ends the program as a quit does.
    m_termination = std::make_unique<platform::TerminationSignals>();
    QObject::connect(m_termination.get(), &platform::TerminationSignals::received, m_gui.get(), [](int number) {
        qCDebug(lcApp) << "ending on signal" << number;
        QGuiApplication::quit();
    });
    const int code = QGuiApplication::exec();
    // Quit: a later start is the first from now on; the window's place is
    // kept; the sound stops.
    m_instance->release();
    m_placement->save();
    m_services->releasePlayer();
    return code;
}

} // namespace halvane
