/*
 * Reads and writes the window's placement as a small INI file, fits a remembered placement to the
 * screens there are now, turns it into QML initial properties, and follows a live window so it can
 * write its placement once the window settles. read() parses with QSettings, while write() builds
 * the text itself and hands it to writeWholeFile. The keeper holds two placements: the one last
 * written and the current one. A single-shot timer, restarted by each move, resize or state
 * change, calls save(), which refreshes the current placement from the window and writes only when
 * it differs from the last one written.
 */
#include "platform/window_placement.h"

#include "common/logging.h"
#include "platform/directories.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QWindow>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// Sizes and coordinates beyond these are not a window's.
constexpr int largestSide = 32768;
// Used only for width and height: a file with width=10 yields no placement at all, not a clamped
// one.
constexpr int smallestSide = 64;
// How much of the window's top row must lie on a screen for its position to be kept.
constexpr int visibleTopEdge = 100;

// Goes through toString() so that a missing key becomes an empty string and fails toInt(). A value
// that is not a number or lies outside [low, high] also gives nothing; for example, width=100000
// against a high of 32768 is rejected.
std::optional<int> number(const QSettings &file, const QString &key, int low, int high)
{
    bool ok = false;
    const int value = file.value(key).toString().toInt(&ok);
    if (!ok || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

} // namespace

WindowPlacementFile::WindowPlacementFile(QString path)
    : m_path(std::move(path))
{
}

QString WindowPlacementFile::defaultPath()
{
    return QDir(platform::dataDirectory()).filePath(u"window.ini"_s);
}

std::optional<WindowPlacement> WindowPlacementFile::read() const
{
    // A missing path, or a folder under that name, gives nothing before QSettings is opened.
    if (!QFileInfo(m_path).isFile()) {
        return std::nullopt;
    }
    const QSettings file(m_path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        return std::nullopt;
    }
    const auto width = number(file, u"window/width"_s, smallestSide, largestSide);
    const auto height = number(file, u"window/height"_s, smallestSide, largestSide);
    if (!width || !height) {
        return std::nullopt;
    }
    WindowPlacement placement;
    placement.size = QSize(*width, *height);
    // The position is optional: a missing or out-of-range x or y drops both coordinates, so the
    // desktop places the window, while the size still counts.
    const auto x = number(file, u"window/x"_s, -largestSide, largestSide);
    const auto y = number(file, u"window/y"_s, -largestSide, largestSide);
    if (x && y) {
        placement.position = QPoint(*x, *y);
    }
    // Only the exact text "true" restores a maximized window; any other text, or no key at all,
    // means not maximized.
    placement.maximized = file.value(u"window/maximized"_s).toString() == u"true"_s;
    return placement;
}

bool WindowPlacementFile::write(const WindowPlacement &placement) const
{
    // Writes the same keys that read() looks for, so in-range values read back unchanged.
    QString text = u"[window]\nwidth=%1\nheight=%2\n"_s.arg(placement.size.width()).arg(placement.size.height());
    if (placement.position) {
        text += u"x=%1\ny=%2\n"_s.arg(placement.position->x()).arg(placement.position->y());
    }
    text += u"maximized=%1\n"_s.arg(placement.maximized ? u"true"_s : u"false"_s);

    // The data folder may not exist on a first run; a failure here is not checked, and
    // writeWholeFile then reports it.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QString error;
    if (!platform::writeWholeFile(m_path, text.toUtf8(), &error)) {
        qCInfo(lcApp).noquote() << u"the window's size and position could not be kept: "_s + error;
        return false;
    }
    return true;
}

std::optional<WindowPlacement> fitToScreens(const std::optional<WindowPlacement> &remembered,
                                            const QList<QRect> &screens, QSize minimum)
{
    if (!remembered) {
        return std::nullopt;
    }
    WindowPlacement placement = *remembered;
    // With no screens known there is nothing to fit against: the size is kept as it is and the
    // position is dropped.
    if (screens.isEmpty()) {
        placement.position.reset();
        return placement;
    }
    QSize largest(0, 0);
    for (const QRect &screen : screens) {
        largest = largest.expandedTo(screen.size());
    }
    // The largest size is taken per dimension, so it may pair one screen's width with another's
    // height. With screens of 1920x1080 and 2560x1440, a remembered 3000x2000 becomes 2560x1440,
    // and is then raised to at least `minimum`.
    placement.size = placement.size.boundedTo(largest).expandedTo(minimum);
    if (placement.position) {
        // The top edge is a strip one pixel high, and at least min(100, width) pixels of it must
        // lie on a single screen. For example, an 800-wide window at x=1850 on a 1920-wide screen
        // has 70 pixels on it, so its position is dropped unless another screen covers 100 pixels
        // of the strip.
        const QRect topEdge(*placement.position, QSize(placement.size.width(), 1));
        const int needed = std::min(visibleTopEdge, placement.size.width());
        const bool onScreen = std::any_of(screens.cbegin(), screens.cend(), [&](const QRect &screen) {
            return screen.intersected(topEdge).width() >= needed;
        });
        if (!onScreen) {
            placement.position.reset();
        }
    }
    return placement;
}

QVariantMap initialWindowProperties(const std::optional<WindowPlacement> &placement)
{
    QVariantMap properties;
    if (!placement) {
        return properties;
    }
    properties.insert(u"width"_s, placement->size.width());
    properties.insert(u"height"_s, placement->size.height());
    if (placement->position) {
        properties.insert(u"x"_s, placement->position->x());
        properties.insert(u"y"_s, placement->position->y());
    }
    if (placement->maximized) {
        properties.insert(u"visibility"_s, QVariant::fromValue(QWindow::Maximized));
    }
    return properties;
}

WindowPlacementKeeper::WindowPlacementKeeper(QWindow *window, WindowPlacementFile file, int delayMs, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_file(std::move(file))
{
    m_placement.size = window->size();
    m_placement.position = window->position();
    m_placement.maximized = window->windowStates().testFlag(Qt::WindowMaximized);
    // What the window starts with is what the file holds (or the default):
    // nothing to write until it changes.
    m_written = m_placement;
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayMs);
    connect(&m_timer, &QTimer::timeout, this, &WindowPlacementKeeper::save);
    // Each of these signals restarts the single-shot timer, so save() runs only after delayMs with
    // no further change.
    for (const auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged}) {
        connect(window, signal, &m_timer, qOverload<>(&QTimer::start));
    }
    connect(window, &QWindow::windowStateChanged, &m_timer, qOverload<>(&QTimer::start));
}

WindowPlacementKeeper::~WindowPlacementKeeper()
{
    // If the window is already gone, follow() sees a null QPointer and the last placement it
    // followed is written.
    save();
}

// The window is read once it has kept still: a maximize moves and resizes it
// before (or after) its state says so.
void WindowPlacementKeeper::follow()
{
    if (!m_window) {
        return;
    }
    const Qt::WindowStates states = m_window->windowStates();
    // A minimized or full-screen window leaves the placement untouched, so the normal geometry is
    // what gets remembered.
    if (states.testFlag(Qt::WindowMinimized) || states.testFlag(Qt::WindowFullScreen)) {
        return;
    }
    m_placement.maximized = states.testFlag(Qt::WindowMaximized);
    // While the window is maximized only the flag changes; the size and position stay the
    // unmaximized ones, so un-maximizing on the next run restores them.
    if (!m_placement.maximized) {
        m_placement.size = m_window->size();
        m_placement.position = m_window->position();
    }
}

void WindowPlacementKeeper::save()
{
    // Stops a pending timer so that an explicit save is not followed by a second, redundant one.
    m_timer.stop();
    follow();
    if (m_written == m_placement) {
        return;
    }
    // m_written advances only on success, so a failed write is tried again at the next save even
    // if nothing else changed.
    if (m_file.write(m_placement)) {
        m_written = m_placement;
    }
}

} // namespace halvane
