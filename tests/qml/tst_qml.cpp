// Runs the Qt Quick tests (tst_*.qml beside this file) against the program's
// own QML modules and real services: AppServices over a FakeAudioPlayer and a
// database of their own.
#include "app/app_services.h"
#include "qml_fixtures.h"
#include "platform/fake_audio_player.h"
#include "platform/scene_graph.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <QCoroTask>

Q_IMPORT_QML_PLUGIN(HalvaneCorePlugin)
Q_IMPORT_QML_PLUGIN(HalvanePlugin)

using namespace Qt::StringLiterals;
using namespace halvane;

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(u"Material"_s);
        // Drawn as the program would draw here (on the CPU: offscreen has no OpenGL).
        m_drawing = platform::chooseDrawing(platform::DrawingChoice::Auto);
        ServiceOptions options;
        options.contentServer = QUrl(u"http://127.0.0.1:9"_s);
        options.mediaHost = options.contentServer;
        options.databasePath = m_dir.filePath(u"qml.db"_s);
        options.makePlayer = [] { return std::make_unique<FakeAudioPlayer>(); };
        m_services = std::make_unique<AppServices>(std::move(options));
        QCoro::waitFor(m_services->setupServiceLocator());
        // The face QML reaches the services through, as the program has it
        // before its window; the fixtures reach them here too.
        m_services->handles();
        useServices(m_services.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(u"qrc:/qt/qml"_s);
        if (m_drawing == platform::Drawing::Cpu)
            engine->addUrlInterceptor(&m_cpuLook);
    }
    void cleanupTestCase()
    {
        useServices(nullptr);
        m_services.reset();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AppServices> m_services;
    platform::Drawing m_drawing = platform::Drawing::Gpu;
    QTemporaryDir m_lookFolder;
    platform::CpuDrawingLook m_cpuLook{m_lookFolder.path()};
};

int main(int argc, char **argv)
{
    // Qt Widgets, as in the program: the file chooser's dialog of its own needs them.
    QApplication application(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "halvane_qml", nullptr, &setup);
}
#include "tst_qml.moc"
