// The window's size and position across runs: kept in a small file of
// Halvane's data folder (window.ini), written shortly after each move or
// resize and when the window goes, read before the window is first shown.
//
// Usage:
//     WindowPlacementFile file(WindowPlacementFile::defaultPath());
//     engine.setInitialProperties(initialWindowProperties(file.read(), screens, minimum));
//     … load the window …
//     WindowPlacementKeeper keeper(window, file);
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <optional>

class QWindow;

namespace halvane {

struct WindowPlacement {
    // The window's own area (without the desktop's frame) when it is neither
    // maximized nor full screen; no position: wherever the desktop puts it.
    QSize size;
    std::optional<QPoint> position;
    bool maximized = false;

    friend bool operator==(const WindowPlacement &, const WindowPlacement &) = default;
};

class WindowPlacementFile
{
public:
    explicit WindowPlacementFile(QString path);
    // window.ini in Halvane's data folder.
    static QString defaultPath();

    // Nothing when the file is missing or holds no usable size (damaged,
    // not ours, absurd values); a file that cannot be read is left as it is.
    std::optional<WindowPlacement> read() const;
    // Replaces the file whole (or leaves the old one); false with one
    // console line when it cannot be written.
    bool write(const WindowPlacement &placement) const;

    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// Where a remembered placement goes on the screens there are now (their
// available areas): its size is kept within the largest screen and no smaller
// than `minimum`; its position only when a good part of its top edge (where a
// title bar is) lies on a screen. Nothing without a remembered placement.
std::optional<WindowPlacement> fitToScreens(const std::optional<WindowPlacement> &remembered,
                                            const QList<QRect> &screens, QSize minimum);

// The root window's initial properties for a placement: width and height,
// x and y when it has a position, visibility Maximized when it was maximized.
QVariantMap initialWindowProperties(const std::optional<WindowPlacement> &placement);

// Follows a window: after each move, resize or maximize, once the window has
// kept still for `delay`, and when the keeper goes, writes its placement.
class WindowPlacementKeeper : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultDelayMs = 500;

    WindowPlacementKeeper(QWindow *window, WindowPlacementFile file, int delayMs = defaultDelayMs,
                          QObject *parent = nullptr);
    ~WindowPlacementKeeper() override;

    // What would be written now.
    WindowPlacement placement() const { return m_placement; }
    // Writes at once when something changed since the last write.
    void save();

private:
    void follow();

    QPointer<QWindow> m_window;
    WindowPlacementFile m_file;
    WindowPlacement m_placement;
    std::optional<WindowPlacement> m_written;
    QTimer m_timer;
};

} // namespace halvane
