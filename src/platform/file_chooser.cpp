/*
 * Shows a file chooser for opening or saving, preferring the desktop portal over D-Bus and falling
 * back to a QFileDialog. open() first reads the portal's version with a time limit. If an answer
 * comes, askPortal() sends OpenFile or SaveFile and listens for the Response signal on the request
 * handle; if an error comes, openDialog() builds the widget dialog. Each path finishes in end(),
 * which drops the listener and the dialog, clears m_opened and emits accepted with the URL or
 * rejected. The asynchronous callbacks test m_opened, m_requestPath (not empty while listening)
 * and m_dialog (set while the dialog is shown) to drop answers that arrive after a cancel or an
 * end.
 */
#include "platform/file_chooser.h"

#include "common/logging.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

using namespace Qt::StringLiterals;

// The portal's filter list: a(sa(us)), each filter a name and its rules,
// each rule a kind (0 a glob pattern, 1 a MIME type) and its text.
namespace halvane::portal {

struct FilterRule
{
    uint kind = 0;
    QString text;
};

struct Filter
{
    QString name;
    QList<FilterRule> rules;
};

using Filters = QList<Filter>;

// The field order must match the (us) signature.
QDBusArgument &operator<<(QDBusArgument &argument, const FilterRule &rule)
{
    argument.beginStructure();
    argument << rule.kind << rule.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, FilterRule &rule)
{
    argument.beginStructure();
    argument >> rule.kind >> rule.text;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const Filter &filter)
{
    argument.beginStructure();
    // The rules go out through the registered QList<FilterRule> type, which gives (sa(us)).
    argument << filter.name << filter.rules;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Filter &filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.rules;
    argument.endStructure();
    return argument;
}

} // namespace halvane::portal

// These declarations let QVariant hold the types, which portalOptions() needs for
// QVariant::fromValue.
Q_DECLARE_METATYPE(halvane::portal::FilterRule)
Q_DECLARE_METATYPE(halvane::portal::Filter)

namespace halvane {

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString chooserInterface = u"org.freedesktop.portal.FileChooser"_s;
const QString requestInterface = u"org.freedesktop.portal.Request"_s;

void registerPortalTypes()
{
    // The static local runs the registration once per process, however many choosers are built.
    // Both the element types and the list types are registered, so a QDBusArgument can carry them.
    static const bool registered = [] {
        qDBusRegisterMetaType<portal::FilterRule>();
        qDBusRegisterMetaType<QList<portal::FilterRule>>();
        qDBusRegisterMetaType<portal::Filter>();
        qDBusRegisterMetaType<portal::Filters>();
        return true;
    }();
    Q_UNUSED(registered)
}

// The handle path the portal gives a request: its sender's unique name
// without the colon, dots as underscores, then the token.
QString predictedRequestPath(const QString &token)
{
    // For example, the unique name ":1.42" and the token "halvane3" give
    // /org/freedesktop/portal/desktop/request/1_42/halvane3.
    QString sender = QDBusConnection::sessionBus().baseService();
    sender.remove(0, sender.startsWith(u':') ? 1 : 0).replace(u'.', u'_');
    return u"/org/freedesktop/portal/desktop/request/%1/%2"_s.arg(sender, token);
}

// A dark palette for our own dialog in the dark theme.
QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2f);
    const QColor base(0x1e, 0x1e, 0x22);
    const QColor text(0xe6, 0xe1, 0xe5);
    const QColor accent(0x8a, 0xb4, 0xf8);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    // Placeholder text is dimmed a little; disabled text below is dimmed more.
    palette.setColor(QPalette::PlaceholderText, text.darker(150));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, base);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::Disabled, QPalette::Text, text.darker(180));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, text.darker(180));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, text.darker(180));
    return palette;
}

} // namespace

FileChooser::FileChooser(QObject *parent)
    : QObject(parent)
{
    registerPortalTypes();
}

FileChooser::~FileChooser()
{
    // Disconnecting first stops the dialog's signals from reaching this object while it is being
    // destroyed.
    stopListening();
    if (m_dialog) {
        m_dialog->disconnect(this);
        m_dialog.reset();
    }
}

void FileChooser::setMode(Mode mode)
{
    // The signal is emitted only on a real change.
    if (m_mode != mode) {
        m_mode = mode;
        Q_EMIT optionsChanged();
    }
}

void FileChooser::open()
{
    // A second open() while one is running is ignored.
    if (m_opened) {
        return;
    }
    m_opened = true;
    Q_EMIT openedChanged();
    // Is the portal there? Asking for its version also starts it where the
    // session starts it on demand; no answer in time means our own dialog.
    QDBusMessage probe = QDBusMessage::createMethodCall(portalService, portalPath,
                                                        u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    probe << chooserInterface << u"version"_s;
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(probe, portalProbeTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        // Each of these means the chooser was already ended or shown, so the late answer is
        // dropped.
        if (!m_opened || m_dialog || !m_requestPath.isEmpty()) {
            return; // cancelled meanwhile
        }
        // Any error, such as a missing service or a timeout, means the dialog. The version value
        // itself is not used.
        if (call->isError()) {
            openDialog();
        } else {
            askPortal();
        }
    });
}

void FileChooser::cancel()
{
    if (!m_opened) {
        return;
    }
    if (m_dialog) {
        // Returning here keeps end() from running twice, because finished() already calls it.
        m_dialog->reject(); // ends through finished()
        return;
    }
    if (!m_requestPath.isEmpty()) {
        // The reply to Close is not awaited. end() runs at once and stops listening, so no later
        // Response is handled.
        QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(portalService, m_requestPath, requestInterface, u"Close"_s));
    }
    // A cancel during the probe also ends here. m_opened then being false makes the probe's answer
    // be dropped.
    end({});
}

QString FileChooser::parentWindowId() const
{
    // A parent is given only on X11, with the window id in hex; for example, id 0x3c00007 gives
    // "x11:3c00007". Elsewhere the string is empty.
    if (m_window && QGuiApplication::platformName() == u"xcb"_s) {
        return u"x11:%1"_s.arg(m_window->winId(), 0, 16);
    }
    return {};
}

QVariantMap FileChooser::portalOptions(const QString &token) const
{
    QVariantMap options;
    // The token fixes the request path the portal uses, which predictedRequestPath() reproduces.
    options.insert(u"handle_token"_s, token);
    options.insert(u"modal"_s, true);
    if (!m_acceptLabel.isEmpty()) {
        options.insert(u"accept_label"_s, m_acceptLabel);
    }
    if (!m_patterns.isEmpty()) {
        // All patterns form one filter, which is also preselected. For example, "*.db" and
        // "*.sqlite" give one filter with two glob rules.
        portal::Filter filter{m_filterName, {}};
        for (const QString &pattern : m_patterns) {
            filter.rules.append({0, pattern});
        }
        options.insert(u"filters"_s, QVariant::fromValue(portal::Filters{filter}));
        options.insert(u"current_filter"_s, QVariant::fromValue(filter));
    }
    if (m_folder.isLocalFile()) {
        // A path as bytes, ending in NUL.
        QByteArray folder = QFile::encodeName(m_folder.toLocalFile());
        folder.append('\0');
        // Because the value is a QByteArray, it goes out as bytes and not as a string.
        options.insert(u"current_folder"_s, folder);
    }
    // A proposed name is sent only when saving.
    if (m_mode == SaveFile && !m_fileName.isEmpty()) {
        options.insert(u"current_name"_s, m_fileName);
    }
    return options;
}

void FileChooser::askPortal()
{
    // The counter is shared by all choosers, so each request in the process gets its own token:
    // halvane1, halvane2, and so on.
    static int requests = 0;
    const QString token = u"halvane%1"_s.arg(++requests);
    // Listen before asking, so that a quick answer is not missed.
    listenForResponse(predictedRequestPath(token));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, chooserInterface,
                                                       m_mode == SaveFile ? u"SaveFile"_s : u"OpenFile"_s);
    call << parentWindowId() << m_title << portalOptions(token);
    m_kind = u"portal"_s;
    Q_EMIT openedChanged();
    // The chooser stays open as long as the user likes: no time limit on the answer itself.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, -1), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *pending) {
        pending->deleteLater();
        // An empty path means end() already ran, after a cancel or an early Response, so the reply
        // is ignored.
        if (!m_opened || m_requestPath.isEmpty()) {
            return;
        }
        const QDBusPendingReply<QDBusObjectPath> reply = *pending;
        if (reply.isError()) {
            qCInfo(lcScreens).noquote()
                << u"the desktop's file chooser refused (%1); Halvane's own opens"_s.arg(reply.error().message());
            // The listener for the predicted path is dropped before the dialog takes over.
            stopListening();
            openDialog();
            return;
        }
        // Older portals choose the path themselves.
        const QString path = reply.value().path();
        // When the portal returns a path other than the predicted one, listening moves to the
        // returned path.
        if (path != m_requestPath) {
            stopListening();
            listenForResponse(path);
        }
    });
}

void FileChooser::listenForResponse(const QString &path)
{
    m_requestPath = path;
    // The slot signature must match the signal's (u, a{sv}) arguments. m_requestPath also serves
    // as the "listening" flag.
    QDBusConnection::sessionBus().connect(portalService, path, requestInterface, u"Response"_s, this,
                                          SLOT(portalResponse(uint, QVariantMap)));
}

void FileChooser::stopListening()
{
    if (m_requestPath.isEmpty()) {
        return;
    }
    QDBusConnection::sessionBus().disconnect(portalService, m_requestPath, requestInterface, u"Response"_s, this,
                                             SLOT(portalResponse(uint, QVariantMap)));
    m_requestPath.clear();
}

void FileChooser::portalResponse(uint response, const QVariantMap &results)
{
    // Listening stops first, so no further Response can run this again.
    stopListening();
    const QStringList uris = results.value(u"uris"_s).toStringList();
    // Only the first URI is used. Code 1 (a cancel) is not logged; every other non-success code is
    // logged, including 0 with no URIs, and all of them end rejected.
    if (response == 0 && !uris.isEmpty()) {
        end(QUrl(uris.constFirst()));
        return;
    }
    if (response != 1) {
        qCInfo(lcScreens).noquote() << u"the desktop's file chooser ended without a file (%1)"_s.arg(response);
    }
    end({});
}

void FileChooser::openDialog()
{
    // QFileDialog needs a QApplication. Under a QGuiApplication alone the chooser ends rejected.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcScreens).noquote() << u"no file chooser: the program runs without Qt Widgets"_s;
        end({});
        return;
    }
    m_kind = u"dialog"_s;
    // The dialog has no QObject parent; m_dialog owns it. A folder that is not a local file gives
    // an empty start directory.
    m_dialog = std::make_unique<QFileDialog>(nullptr, m_title, m_folder.toLocalFile());
    QFileDialog &dialog = *m_dialog;
    dialog.setObjectName(u"fileChooserDialog"_s);
    dialog.setAcceptMode(m_mode == SaveFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(m_mode == SaveFile ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!m_patterns.isEmpty()) {
        // For example, this gives "Databases (*.db *.sqlite)".
        dialog.setNameFilter(u"%1 (%2)"_s.arg(m_filterName, m_patterns.join(u' ')));
    }
    dialog.setDefaultSuffix(m_defaultSuffix);
    if (!m_acceptLabel.isEmpty()) {
        dialog.setLabelText(QFileDialog::Accept, m_acceptLabel);
    }
    if (m_mode == SaveFile && !m_fileName.isEmpty()) {
        dialog.selectFile(m_fileName);
    }
    if (m_dark) {
        dialog.setPalette(darkPalette());
    }
    // A window of its own, above ours, sized for its content within the screen.
    dialog.setWindowModality(Qt::WindowModal);
    // Calling winId() creates the native window, so windowHandle() is not null below.
    dialog.winId();
    if (m_window) {
        dialog.windowHandle()->setTransientParent(m_window);
    }
    // The size is bounded by the available screen area; for example, a 1280×450 area gives
    // 760×450.
    QSize size(760, 500);
    if (const QScreen *screen = m_window ? m_window->screen() : QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableSize());
    }
    dialog.resize(size);
    connect(&dialog, &QDialog::finished, this, [this](int result) {
        QUrl chosen;
        // An accept with no selection gives an empty URL and so ends rejected.
        if (result == QDialog::Accepted && !m_dialog->selectedUrls().isEmpty()) {
            chosen = m_dialog->selectedUrls().constFirst();
        }
        end(chosen); // lets the dialog go
    });
    // The signal is emitted after m_kind is set and before the dialog shows. open() does not
    // block, and the result arrives through finished().
    Q_EMIT openedChanged();
    dialog.open();
}

void FileChooser::end(const QUrl &file)
{
    stopListening();
    if (m_dialog) {
        // release() empties m_dialog at once, so later checks see no dialog. deleteLater is needed
        // because end() can run inside the dialog's own finished signal.
        m_dialog.release()->deleteLater();
    }
    // A second end() emits nothing, so accepted or rejected comes at most once for each open().
    if (!m_opened) {
        return;
    }
    m_opened = false;
    Q_EMIT openedChanged();
    if (file.isEmpty()) {
        Q_EMIT rejected();
    } else {
        Q_EMIT accepted(file);
    }
}

} // namespace halvane
