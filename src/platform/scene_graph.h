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

// Under the CPU renderer, Qt's Material controls draw their raised
// backgrounds (buttons, bars, menus, dialogs, switch thumbs) through an
// elevation effect made of shaders, and so would draw nothing. This
// redirects that effect to one of ours that draws the control itself with a
// plain edge for its shadow. Install it on the engine before loading.
class CpuDrawingLook : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl &url, DataType type) override;
};

} // namespace halvane::platform
