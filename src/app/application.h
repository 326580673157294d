// The composition root: reads the command line, then owns, in this order,
// the GUI application, every shared service (AppServices), the QML engine
// with the window and Qt's own control texts, and tears them down in reverse.
// On quit the audio player is released before anything goes.
#pragma once

#include <memory>

class QGuiApplication;
class QQmlApplicationEngine;

namespace halvane {

class AppServices;
class SingleInstance;
class ToolkitTranslations;
class WindowPlacementKeeper;
namespace platform {
class CachedNetworkAccessManagerFactory;
class CpuDrawingLook;
class TerminationSignals;
}

class Application
{
public:
    // argc and argv outlive the Application (they are main's).
    Application(int &argc, char **argv);
    ~Application();
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    // Runs the start-up sequence and the event loop; returns the exit code
    // (0 or 2 at once for --help, --version and a faulty command line; 0 when
    // a running Halvane was brought forward instead, 1 when it runs with
    // another content server).
    int run();

private:
    int &m_argc;
    char **m_argv;
    std::unique_ptr<QGuiApplication> m_gui;
    std::unique_ptr<platform::TerminationSignals> m_termination;
    // One Halvane per session: this start's claim on the session bus.
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<AppServices> m_services;
    // Outlives the engine, which uses it until its end.
    std::unique_ptr<platform::CachedNetworkAccessManagerFactory> m_imageCache;
    std::unique_ptr<platform::CpuDrawingLook> m_cpuDrawingLook;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<ToolkitTranslations> m_toolkitTranslations;
    std::unique_ptr<WindowPlacementKeeper> m_placement;
};

} // namespace halvane
