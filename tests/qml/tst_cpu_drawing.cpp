// Drawing without a graphics processor: when the window is drawn on the CPU,
// and that it then still shows the Material controls' raised backgrounds and
// the covers' rounded corners, which are made with shaders elsewhere.
#include "platform/scene_graph.h"

#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(HalvaneCorePlugin)
Q_IMPORT_QML_PLUGIN(HalvanePlugin)

using namespace Qt::StringLiterals;
using namespace halvane::platform;

namespace {

// Colours compared with room for antialiasing and blending.
bool near(QRgb actual, QColor expected, int slack = 24)
{
    return std::abs(qRed(actual) - expected.red()) <= slack && std::abs(qGreen(actual) - expected.green()) <= slack
        && std::abs(qBlue(actual) - expected.blue()) <= slack;
}

QString describe(QRgb colour)
{
    return QColor(colour).name();
}

} // namespace

class TestCpuDrawing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QQuickStyle::setStyle(u"Material"_s);
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        m_engine.addUrlInterceptor(&m_look);
    }

    void rendererNames_data()
    {
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<bool>("cpu");
        QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
        QTest::newRow("softpipe") << QByteArray("softpipe") << true;
        QTest::newRow("swrast") << QByteArray("Software Rasterizer") << true;
        QTest::newRow("windows") << QByteArray("GDI Generic") << true;
        QTest::newRow("nameless") << QByteArray("") << true;
        QTest::newRow("intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
        QTest::newRow("amd") << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)") << false;
        QTest::newRow("nvidia") << QByteArray("NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2") << false;
        QTest::newRow("virgl") << QByteArray("virgl (Intel(R) Iris(R) Xe Graphics)") << false;
    }
    void rendererNames()
    {
        QFETCH(QByteArray, renderer);
        QFETCH(bool, cpu);
        QCOMPARE(isCpuRasteriser(renderer), cpu);
    }

    // The cheap evidence decides where it can; the OpenGL driver is loaded
    // only to ask what it is where the evidence leaves it open.
    void decision_data()
    {
        QTest::addColumn<bool>("deviceNodes");
        QTest::addColumn<int>("directRendering"); // -1: not an X display
        QTest::addColumn<QByteArray>("probed");   // "-": no OpenGL context
        QTest::addColumn<bool>("probeAsked");
        QTest::addColumn<bool>("cpu");
        QTest::newRow("no graphics device") << false << -1 << QByteArray("NVIDIA GeForce") << false << true;
        QTest::newRow("Xvfb on a machine with a GPU") << true << 0 << QByteArray("Mesa Intel") << false << true;
        QTest::newRow("X with DRI, a GPU") << true << 1 << QByteArray("Mesa Intel(R) UHD Graphics 620") << true << false;
        QTest::newRow("X with DRI, llvmpipe") << true << 1 << QByteArray("llvmpipe (LLVM 15.0.6)") << true << true;
        QTest::newRow("Wayland, a GPU") << true << -1 << QByteArray("AMD Radeon RX 6600") << true << false;
        QTest::newRow("no OpenGL context") << true << 1 << QByteArray("-") << true << true;
    }
    void decision()
    {
        QFETCH(bool, deviceNodes);
        QFETCH(int, directRendering);
        QFETCH(QByteArray, probed);
        QFETCH(bool, probeAsked);
        QFETCH(bool, cpu);
        GraphicsEvidence evidence;
        evidence.deviceNodes = deviceNodes;
        if (directRendering >= 0)
            evidence.directRenderingOnDisplay = directRendering == 1;
        bool asked = false;
        const Drawing drawing = decideDrawing(evidence, [&]() -> std::optional<QByteArray> {
            asked = true;
            return probed == "-" ? std::nullopt : std::optional(probed);
        });
        QCOMPARE(asked, probeAsked);
        QCOMPARE(drawing == Drawing::Cpu, cpu);
    }

    void elevationEffectIsRedirected_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("redirected");
        const QUrl effect(u"file:///usr/lib/x86_64-linux-gnu/qt6/qml/QtQuick/Controls/Material/impl/ElevationEffect.qml"_s);
        QTest::newRow("Material's elevation effect") << effect << int(QQmlAbstractUrlInterceptor::QmlFile) << true;
        QTest::newRow("built in") << QUrl(u"qrc:/qt-project.org/imports/QtQuick/Controls/Material/impl/ElevationEffect.qml"_s)
                                  << int(QQmlAbstractUrlInterceptor::QmlFile) << true;
        QTest::newRow("another Material file")
            << QUrl(u"file:///usr/lib/x86_64-linux-gnu/qt6/qml/QtQuick/Controls/Material/impl/BoxShadow.qml"_s)
            << int(QQmlAbstractUrlInterceptor::QmlFile) << false;
        QTest::newRow("a qmldir of that name") << effect << int(QQmlAbstractUrlInterceptor::QmldirFile) << false;
        QTest::newRow("ours of that name") << QUrl(u"qrc:/qt/qml/Halvane/controls/ElevationEffect.qml"_s)
                                           << int(QQmlAbstractUrlInterceptor::QmlFile) << false;
    }
    void elevationEffectIsRedirected()
    {
        QFETCH(QUrl, url);
        QFETCH(int, type);
        QFETCH(bool, redirected);
        const QUrl result = m_look.intercept(url, QQmlAbstractUrlInterceptor::DataType(type));
        QCOMPARE(result != url, redirected);
        if (redirected)
            QCOMPARE(result, QUrl(u"qrc:/qt/qml/Halvane/controls/CpuElevation.qml"_s));
    }

    // The controls' touch feedback: Material's Ripple becomes our tint, in
    // the controls that use it and only there.
    void rippleIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("a control with a ripple")
            << QByteArray("import QtQuick\nimport QtQuick.Controls.Material.impl\nT.ItemDelegate {\n"
                          "    background: Rectangle {\n        Ripple {\n            color: control.Material.rippleColor\n"
                          "        }\n    }\n}\n")
            << QByteArray("import QtQuick\nimport QtQuick.Controls.Material.impl\nimport Halvane as HalvaneCpuLook\n"
                          "T.ItemDelegate {\n    background: Rectangle {\n        HalvaneCpuLook.CpuRipple {\n"
                          "            color: control.Material.rippleColor\n        }\n    }\n}\n");
        QTest::newRow("none") << QByteArray("import QtQuick\nRectangle { color: Material.rippleColor }\n")
                              << QByteArray("import QtQuick\nRectangle { color: Material.rippleColor }\n");
        QTest::newRow("another type ending so") << QByteArray("import QtQuick\nMyRipple {}\nX.Ripple {}\n")
                                                << QByteArray("import QtQuick\nMyRipple {}\nX.Ripple {}\n");
    }
    void rippleIsReplaced()
    {
        QFETCH(QByteArray, qml);
        QFETCH(QByteArray, expected);
        QCOMPARE(CpuDrawingLook::withCpuRipple(qml), expected);
    }

    // The changed copies of Qt's files live in the given folder, which is
    // code to the engine: whatever stands there is replaced by what Qt's
    // files give; with no folder, nothing is changed.
    void copiesAreRewrittenFromQtsFiles_data()
    {
        QTest::addColumn<QString>("qtFile");
        QTest::newRow("a Material control") << u"/QtQuick/Controls/Material/ItemDelegate.qml"_s;
        // Qt chooses the style's variant of its dialogs' files after us.
        QTest::newRow("a file dialog's row") << u"/QtQuick/Dialogs/quickimpl/qml/FileDialogDelegate.qml"_s;
    }
    void copiesAreRewrittenFromQtsFiles()
    {
        QFETCH(QString, qtFile);
        const QUrl original = QUrl::fromLocalFile(QLibraryInfo::path(QLibraryInfo::QmlImportsPath) + qtFile);
        QVERIFY(QFile::exists(original.toLocalFile()));
        QTemporaryDir folder;
        const auto copyOf = [&original](const QString &where) {
            CpuDrawingLook look(where);
            return look.intercept(original, QQmlAbstractUrlInterceptor::QmlFile);
        };
        const QUrl copy = copyOf(folder.path());
        QVERIFY2(copy.isLocalFile() && copy.toLocalFile().startsWith(folder.path()), qPrintable(copy.toString()));
        QFile file(copy.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray made = file.readAll();
        file.close();
        QVERIFY(made.contains("HalvaneCpuLook.CpuRipple {"));

        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("import QtQuick\nItem { Component.onCompleted: console.log('planted') }\n");
        file.close();
        QCOMPARE(copyOf(folder.path()), copy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), made);

        QCOMPARE(copyOf(QString()), original);
    }

    // Hovering shows the tint on the hovered row only, and it goes with the
    // pointer: the CPU renderer drew Material's ripple as a circle over the
    // neighbours that stayed after the pointer had left.
    void hoverTintsTheHoveredRowOnly()
    {
        auto window = show(u"Hover.qml"_s);
        QVERIFY(window);
        const QColor background(Qt::white);
        QImage image = window->grabWindow();
        QVERIFY(near(image.pixel(150, 25), background, 2));
        QTest::mouseMove(window.get(), QPoint(150, 25));
        auto *first = m_root->findChild<QQuickItem *>(u"first"_s);
        QTRY_VERIFY(first->property("hovered").toBool());
        QTRY_VERIFY((image = window->grabWindow(), !near(image.pixel(150, 25), background, 2)));
        QVERIFY2(near(image.pixel(150, 75), background, 2), qPrintable(describe(image.pixel(150, 75))));
        QVERIFY2(near(image.pixel(150, 180), background, 2), qPrintable(describe(image.pixel(150, 180))));
        QTest::mouseMove(window.get(), QPoint(150, 190));
        QTRY_VERIFY((image = window->grabWindow(), near(image.pixel(150, 25), background, 2)));
    }

    // Raised Material controls draw their backgrounds through their elevation
    // effect: under the CPU renderer they showed nothing at all.
    void raisedControlsShowTheirBackgrounds()
    {
        auto window = show(u"RaisedControls.qml"_s);
        QVERIFY(window);
        const QImage image = window->grabWindow();
        const QRgb bar = image.pixel(150, 24);
        QVERIFY2(near(bar, Qt::red), qPrintable(describe(bar)));
        // The button's background, beside its (empty) label.
        const QRgb button = image.pixel(12, 104);
        QVERIFY2(near(button, Qt::green), qPrintable(describe(button)));
        // The switch's thumb, at the checked end of its track.
        auto *control = m_root->findChild<QQuickItem *>(u"switch"_s);
        auto *indicator = control->property("indicator").value<QQuickItem *>();
        auto *handle = indicator->childItems().value(0);
        QVERIFY(handle);
        const QPointF centre = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2));
        const QRgb thumb = image.pixel(centre.toPoint());
        QVERIFY2(near(thumb, Qt::blue, 40), qPrintable(describe(thumb)));
    }

    // A cover's corners take the colour around it; its edges and middle stay
    // the picture's.
    void coverCornersAreRounded()
    {
        QTemporaryDir dir;
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::green);
        const QString path = dir.filePath(u"cover.png"_s);
        QVERIFY(picture.save(path));
        auto window = show(u"CoverCorners.qml"_s, {{u"source"_s, QUrl::fromLocalFile(path)}});
        QVERIFY(window);
        auto *cover = m_root->findChild<QQuickItem *>(u"cover"_s);
        QTRY_VERIFY(!cover->property("showingFallback").toBool());
        QImage image;
        // The picture is loaded asynchronously: wait until it is drawn.
        QTRY_VERIFY((image = window->grabWindow(), near(image.pixel(50, 50), Qt::green)));
        for (const QPoint corner : {QPoint(21, 21), QPoint(78, 21), QPoint(21, 78), QPoint(78, 78)})
            QVERIFY2(near(image.pixel(corner), Qt::blue), qPrintable(describe(image.pixel(corner))));
        for (const QPoint edge : {QPoint(50, 21), QPoint(21, 50), QPoint(78, 50), QPoint(50, 78)})
            QVERIFY2(near(image.pixel(edge), Qt::green), qPrintable(describe(image.pixel(edge))));
    }

    // The blur behind the mini player needs shaders: it stands aside.
    void backdropBlurStandsAside()
    {
        auto window = show(u"BlurAside.qml"_s);
        QVERIFY(window);
        auto *blur = m_root->findChild<QQuickItem *>(u"blur"_s);
        QCOMPARE(blur->property("blurring").toBool(), false);
        QVERIFY(blur->findChildren<QQuickItem *>().size() <= 1); // the idle loader only
    }

private:
    // Shows one of the scenes beside this test (cpu/), with these properties.
    std::unique_ptr<QQuickWindow> show(const QString &scene, const QVariantMap &properties = {})
    {
        m_root.reset();
        auto window = std::make_unique<QQuickWindow>();
        QQmlComponent component(&m_engine, QUrl::fromLocalFile(u"" HALVANE_CPU_SCENES "/"_s + scene));
        m_root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!m_root) {
            qWarning() << component.errorString();
            return nullptr;
        }
        m_root->setParentItem(window->contentItem());
        window->resize(int(m_root->width()), int(m_root->height()));
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        if (window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software) {
            qWarning() << "not drawn by the CPU renderer";
            return nullptr;
        }
        return window;
    }

    QTemporaryDir m_lookFolder;
    CpuDrawingLook m_look{m_lookFolder.path()};
    QQmlEngine m_engine;
    std::unique_ptr<QQuickItem> m_root;
};

QTEST_MAIN(TestCpuDrawing)
#include "tst_cpu_drawing.moc"
