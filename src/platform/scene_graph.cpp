/*
 * Picks how the windows are drawn and adapts Qt's Material QML files to the CPU renderer.
 * chooseDrawing() defers to Qt's own environment when it names a backend. Otherwise it takes the
 * command-line choice, and for Auto it weighs cheap evidence first: device nodes, then DRI
 * extensions on the X server. Only after that does it create a throwaway OpenGL context to read
 * the renderer name. Choosing the CPU switches Qt Quick to its Software graphics API.
 * CpuDrawingLook, installed as a URL interceptor, redirects the elevation effect and serves
 * rewritten copies of ripple-using Material and dialog files, remembering each URL's answer under
 * a mutex.
 */
#include "platform/scene_graph.h"

#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>

#include <xcb/xcb.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace halvane::platform {

bool isCpuRasteriser(const QByteArray &glRenderer)
{
    const QByteArray name = glRenderer.toLower();
    // Mesa's rasterisers ("llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe",
    // "Software Rasterizer" of swrast) and Microsoft's "GDI Generic".
    for (const char *cpu : {"llvmpipe", "softpipe", "software rasterizer", "swrast", "gdi generic"}) {
        if (name.contains(cpu))
            return true;
    }
    // A missing or blank renderer name counts as the CPU: nothing shows that a graphics processor
    // is there.
    return name.trimmed().isEmpty();
}

Drawing decideDrawing(const GraphicsEvidence &evidence, const std::function<std::optional<QByteArray>()> &probe)
{
    // Without a graphics device, or on an X server that cannot hand one to
    // its clients (Xvfb, Xvnc), Mesa can only rasterise on the CPU.
    if (!evidence.deviceNodes || evidence.directRenderingOnDisplay == false)
        return Drawing::Cpu;
    // Reached only with device nodes present and direct rendering offered or unknown (nullopt). A
    // probe that yields no renderer, because no context could be made, also gives Cpu.
    const auto renderer = probe();
    return !renderer || isCpuRasteriser(*renderer) ? Drawing::Cpu : Drawing::Gpu;
}

namespace {

bool hasExtension(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_query_extension(connection, uint16_t(std::strlen(name)), name);
    xcb_query_extension_reply_t *reply = xcb_query_extension_reply(connection, cookie, nullptr);
    const bool present = reply && reply->present;
    // xcb replies are allocated for the caller to free, and a failed query leaves reply null,
    // which free() accepts.
    std::free(reply);
    return present;
}

} // namespace

GraphicsEvidence graphicsEvidence()
{
    GraphicsEvidence evidence;
    // QDir::System is needed because device nodes are not regular files; without it both lists
    // would come back empty.
    const QStringList dri = QDir(u"/dev/dri"_s).entryList({u"card*"_s, u"renderD*"_s}, QDir::System);
    const QStringList nvidia = QDir(u"/dev"_s).entryList({u"nvidia[0-9]*"_s}, QDir::System);
    evidence.deviceNodes = !dri.isEmpty() || !nvidia.isEmpty();
    // NVIDIA's own OpenGL renders directly without DRI: ask only without it.
    if (nvidia.isEmpty()) {
        // Null off X11, so directRenderingOnDisplay stays unset there and decideDrawing falls
        // through to the probe.
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (xcb_connection_t *connection = x11->connection())
                evidence.directRenderingOnDisplay = hasExtension(connection, "DRI3") || hasExtension(connection, "DRI2");
        }
    }
    return evidence;
}

std::optional<QByteArray> openGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    // glGetString needs a current context, so a surface that cannot be made or made current ends
    // the probe with no answer.
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    // A null GL_RENDERER becomes an empty name, which isCpuRasteriser() treats as the CPU.
    QByteArray renderer(name ? name : "");
    context.doneCurrent();
    return renderer;
}

Drawing chooseDrawing(DrawingChoice choice)
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
        // Qt applies its own environment; only learn what it will be.
        const QString backend = qEnvironmentVariable("QT_QUICK_BACKEND");
        // Only QT_QUICK_BACKEND's software names mean the CPU; with only QSG_RHI_BACKEND set the
        // answer is Gpu. setGraphicsApi() is left untouched here.
        return backend == u"software"_s || backend == u"softwarecontext"_s ? Drawing::Cpu : Drawing::Gpu;
    }
    Drawing drawing = choice == DrawingChoice::Cpu ? Drawing::Cpu : Drawing::Gpu;
    // Auto starts as Gpu above and is replaced by the evidence; an explicit Cpu or Gpu skips all
    // probing.
    if (choice == DrawingChoice::Auto)
        drawing = decideDrawing(graphicsEvidence(), openGlRenderer);
    if (drawing == Drawing::Cpu)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return drawing;
}

CpuDrawingLook::CpuDrawingLook(QString folder) : m_folder(std::move(folder)) {}

CpuDrawingLook::~CpuDrawingLook() = default;

QUrl CpuDrawingLook::intercept(const QUrl &url, DataType type)
{
    // Only QML documents are rewritten; images, scripts and directories pass through unchanged.
    if (type != QmlFile)
        return url;
    const QString path = url.path();
    if (path.contains(u"/QtQuick/Controls/Material/"_s)) {
        if (path.endsWith(u"/Material/impl/ElevationEffect.qml"_s))
            return QUrl(u"qrc:/qt/qml/Halvane/controls/CpuElevation.qml"_s);
        // Every other Material file goes through patchedCopy(), which returns the URL itself when
        // the file has no ripple.
        return patchedCopy(url);
    }
    // Qt's own dialogs: the style's variant of a file is chosen after us, so
    // the Material one is taken here, and changed where it has a ripple.
    static const QString dialogs = u"/QtQuick/Dialogs/quickimpl/qml/"_s;
    // The '+' test skips files already inside a style-variant folder. Example:
    // ".../quickimpl/qml/FileDialog.qml" is looked up as
    // ".../quickimpl/qml/+Material/FileDialog.qml".
    if (const qsizetype at = path.indexOf(dialogs); at >= 0 && path.indexOf(u'+', at) < 0) {
        const QFileInfo info(path);
        QUrl material = url;
        material.setPath(info.path() + u"/+Material/"_s + info.fileName());
        if (QFile::exists(material.isLocalFile() ? material.toLocalFile() : u":"_s + material.path())) {
            const QUrl copy = patchedCopy(material);
            // When the Material variant has no ripple, the original URL goes back so Qt's own
            // style selection runs as usual.
            return copy == material ? url : copy;
        }
    }
    return url;
}

QByteArray CpuDrawingLook::withCpuRipple(const QByteArray &qml)
{
    // Matches "Ripple" followed by "{" only when it is not preceded by a word character or a dot.
    // So "Ripple {" is replaced, while "MyRipple {" and "Foo.Ripple {" are not; the captures keep
    // what surrounds it.
    static const QRegularExpression ripple(uR"((^|[^\w.])Ripple(\s*\{))"_s, QRegularExpression::MultilineOption);
    QString text = QString::fromUtf8(qml);
    if (!text.contains(ripple))
        return qml;
    text.replace(ripple, u"\\1HalvaneCpuLook.CpuRipple\\2"_s);
    // Our module, under a name of its own, after the file's imports.
    static const QRegularExpression imports(uR"(^import [^\n]*\n)"_s, QRegularExpression::MultilineOption);
    // With no import lines, end stays 0 and the import goes at the very start.
    qsizetype end = 0;
    for (auto it = imports.globalMatch(text); it.hasNext();)
        end = it.next().capturedEnd();
    text.insert(end, u"import Halvane as HalvaneCpuLook\n"_s);
    return text.toUtf8();
}

QUrl CpuDrawingLook::patchedCopy(const QUrl &url)
{
    QMutexLocker lock(&m_mutex);
    // Failures are cached too (result equal to url), so each original is read at most once per
    // interceptor.
    if (const auto known = m_patched.constFind(url); known != m_patched.cend())
        return *known;
    QUrl result = url;
    QFile original(url.isLocalFile() ? url.toLocalFile() : u":"_s + url.path());
    // Without a folder, or when the original cannot be read, the original URL is kept.
    if (!m_folder.isEmpty() && original.open(QIODevice::ReadOnly)) {
        const QByteArray text = original.readAll();
        const QByteArray patched = withCpuRipple(text);
        if (patched != text) {
            // One folder per original folder keeps the files' names and apart.
            const QFileInfo info(url.path());
            // The subfolder is the hash of the original's directory in hex, so two same-named
            // files from different directories do not overwrite each other.
            const QDir folder(QDir(m_folder).filePath(QString::number(qHash(info.path()), 16)));
            const QString path = folder.filePath(info.fileName());
            QFile kept(path);
            // An existing copy with identical content is reused without writing; any difference
            // leads to a rewrite.
            const bool current = kept.open(QIODevice::ReadOnly) && kept.readAll() == patched;
            kept.close();
            if (current) {
                result = QUrl::fromLocalFile(path);
            } else {
                // If the folder cannot be made or the write fails, result stays the original URL.
                if (folder.mkpath(u"."_s) && writeWholeFile(path, patched))
                    result = QUrl::fromLocalFile(path);
            }
        }
    }
    m_patched.insert(url, result);
    return result;
}

} // namespace halvane::platform
