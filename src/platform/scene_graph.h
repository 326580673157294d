// How the window is drawn. Where OpenGL runs on a graphics processor the
// scene graph draws through it. Where Mesa rasterises OpenGL on the CPU
// (llvmpipe, softpipe, swrast: virtual machines, remote desktops, Xvfb),
// or where there is no OpenGL at all, Qt Quick's own CPU renderer is far
// cheaper: it repaints only what changed and sends only that to the
// display, where OpenGL on the CPU rasterises and copies the whole window
// for every frame. The CPU renderer runs no shaders: effects built on them
// take their CPU form (see CpuDrawingLook and the QML controls asking
// GraphicsInfo.api).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QQmlAbstractUrlInterceptor>
#include <QString>

#include <functional>
#include <optional>

namespace halvane::platform {

enum class Drawing { Gpu, Cpu };

// What the command line asks for: decide by the OpenGL found, or one of the two.
enum class DrawingChoice { Auto, Cpu, Gpu };

// Whether an OpenGL renderer name (GL_RENDERER) is a rasteriser on the CPU.
bool isCpuRasteriser(const QByteArray &glRenderer);

// What the machine tells about its graphics, cheapest first.
struct GraphicsEvidence {
    // A graphics device node: /dev/dri/card*, /dev/dri/renderD*, /dev/nvidia*.
    bool deviceNodes = false;
    // Whether the X server offers direct rendering (DRI2 or DRI3); none when
    // the display is not X11, or is one whose OpenGL needs no DRI (NVIDIA's).
    std::optional<bool> directRenderingOnDisplay;
};

// Decides from the evidence; `probe` names the OpenGL renderer (see
// openGlRenderer) and is asked only where the evidence leaves it open: it
// loads the OpenGL driver, which takes a few hundred milliseconds where that
// is Mesa's rasteriser.
Drawing decideDrawing(const GraphicsEvidence &evidence, const std::function<std::optional<QByteArray>()> &probe);

// The evidence of this machine and display. Needs the GUI application.
GraphicsEvidence graphicsEvidence();

// The name of the desktop's OpenGL renderer, from a context made and dropped
// for the question; none where no OpenGL context can be made. Needs the GUI
// application.
std::optional<QByteArray> openGlRenderer();

// Chooses how the windows made from now on are drawn and tells Qt Quick.
// A backend named in Qt's own environment (QT_QUICK_BACKEND,
// QSG_RHI_BACKEND) is Qt's to apply and wins over `choice`. Call before the
// first window.
Drawing chooseDrawing(DrawingChoice choice);

// Qt's Material controls under the CPU renderer. Their raised backgrounds
// (buttons, bars, menus, dialogs, switch thumbs) are drawn through an
// elevation effect made of shaders, and so would draw nothing: that effect is
// redirected to ours, which draws the control with a soft edge for its
// shadow. Their touch feedback (Ripple) would leave unclipped circles
// behind: the controls that use it are read from Qt's files and given ours,
// a plain tint, instead; the changed copies are written to `folder` (the
// user's private cache: what is loaded from there is code) and rewritten
// whenever they differ from what Qt's files give. Without a folder the
// controls keep their ripple. Install it on the engine before loading.
class CpuDrawingLook : public QQmlAbstractUrlInterceptor
{
public:
    explicit CpuDrawingLook(QString folder);
    ~CpuDrawingLook() override;

    QUrl intercept(const QUrl &url, DataType type) override;

    // A Material control's text with our touch feedback in place of the
    // ripple; the text itself when it has none.
    static QByteArray withCpuRipple(const QByteArray &qml);

private:
    QUrl patchedCopy(const QUrl &url);

    QMutex m_mutex; // the engine asks from its loader thread too
    const QString m_folder;
    QHash<QUrl, QUrl> m_patched;
};

} // namespace halvane::platform
