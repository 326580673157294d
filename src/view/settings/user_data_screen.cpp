/*
 * Exports and imports the user's data through a UserDataTransfer and turns each outcome into a
 * localized notice. start and finish bracket every run with the busy flag, so a second request
 * while one is under way, or one made without a transfer, returns at once and shows nothing. After
 * a run the folder of the file used becomes the one offered next; the first is the documents
 * directory.
 */
#include "view/settings/user_data_screen.h"

#include "backup/user_data_transfer.h"
#include "common/detached.h"
#include "common/guard.h"
#include "generated/l10n.h"
#include "platform/directories.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

QString text(const char *key)
{
    return l10n::lookup(QString::fromLatin1(key));
}

// "%1 favourite" or "%1 favourites" by the count, from the keys `one` and `many`.
QString counted(qint64 count, const char *one, const char *many)
{
    // A count of exactly 1 takes the `one` key, any other (0 included) the `many` key, with the
    // count put in for %1: 3 gives the `many` text with 3.
    return text(count == 1 ? one : many).arg(count);
}

QString refusalText(backup::Refusal why)
{
    switch (why) {
    case backup::Refusal::NotOurs:
        return text("importNotOurs");
    case backup::Refusal::Damaged:
        return text("importDamaged");
    case backup::Refusal::Newer:
        return text("importNewer");
    case backup::Refusal::TooLarge:
        return text("importTooLarge");
    case backup::Refusal::TooMany:
        return text("importTooMany");
    case backup::Refusal::Unreadable:
        // Unreadable and any value outside the listed ones end with the unreadable text.
        break;
    }
    return text("importUnreadable");
}

} // namespace

UserDataScreen::UserDataScreen(QObject *parent)
    : QObject(parent)
    , m_folder(QUrl::fromLocalFile(platform::documentsDirectory()))
{
}

void UserDataScreen::setTransfer(UserDataTransfer *transfer)
{
    if (m_transfer != transfer) {
        m_transfer = transfer;
        Q_EMIT transferChanged();
    }
}

QString UserDataScreen::fileNameFor(const QDate &day)
{
    // The day in ISO form (year-month-day) goes into the name.
    return u"halvane-data-%1.json"_s.arg(day.toString(Qt::ISODate));
}

QString UserDataScreen::importReport(const UserDataStore::Added &added)
{
    // Only nonzero counts are listed, in this fixed order: 2 favourites and 1 playlist give two
    // parts joined by the separator text inside importAdded.
    if (added.nothing()) {
        return text("importNothing");
    }
    QStringList parts;
    if (added.favourites) {
        parts.append(counted(added.favourites, "countFavourite", "countFavourites"));
    }
    if (added.playlists) {
        parts.append(counted(added.playlists, "countPlaylist", "countPlaylists"));
    }
    if (added.playlistEntries) {
        parts.append(counted(added.playlistEntries, "countPlaylistEntry", "countPlaylistEntries"));
    }
    if (added.listened) {
        parts.append(counted(added.listened, "countListened", "countListenedMany"));
    }
    if (added.resume) {
        parts.append(counted(added.resume, "countResume", "countResumeMany"));
    }
    // Both kinds of settings are reported as one count.
    if (const qint64 settings = added.settings + added.ownSettings) {
        parts.append(counted(settings, "countSetting", "countSettings"));
    }
    return text("importAdded").arg(parts.join(text("listSeparator")));
}

bool UserDataScreen::start()
{
    // Refuses while busy or without a transfer; on success the screen is busy until finish.
    if (m_busy || !m_transfer) {
        return false;
    }
    m_busy = true;
    Q_EMIT busyChanged();
    return true;
}

void UserDataScreen::finish(const QString &message)
{
    // Busy is cleared before the notice and finished go out, so a handler of either can start the
    // next run.
    m_busy = false;
    Q_EMIT busyChanged();
    Q_EMIT notice(message);
    Q_EMIT finished();
}

void UserDataScreen::rememberFolder(const QString &path)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    // Signals only when the folder differs.
    if (folder != m_folder) {
        m_folder = folder;
        Q_EMIT folderChanged();
    }
}

void UserDataScreen::exportTo(const QUrl &file)
{
    runDetached(_exportTo(file), u"exporting the user's data"_s, lcScreens());
}

void UserDataScreen::importFrom(const QUrl &file)
{
    runDetached(_importFrom(file), u"importing the user's data"_s, lcScreens());
}

QCoro::Task<> UserDataScreen::_exportTo(QUrl file)
{
    if (!start()) {
        co_return;
    }
    const Guard self(this);
    QString path = file.toLocalFile();
    // A name typed without its ending gets it.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) {
        path += u".json"_s;
    }
    QString message;
    if (path.isEmpty()) {
        message = text("exportFailed").arg(file.toDisplayString());
    } else {
        auto written = m_transfer->exportTo(path);
        const UserDataTransfer::Exported exported = co_await std::move(written);
        const QString name = QFileInfo(path).fileName();
        // A size refusal wins over an error, and both over the count of left-out items.
        if (exported.tooLarge) {
            message = text("exportTooLarge");
        } else if (!exported.error.isEmpty()) {
            message = text("exportFailed").arg(exported.error);
        } else if (exported.leftOut == 1) {
            message = text("exportLeftOutOne").arg(name);
        } else if (exported.leftOut > 1) {
            message = text("exportLeftOut").arg(name, QString::number(exported.leftOut));
        } else {
            message = text("exportDone").arg(name);
        }
    }
    // Tested after the wait: the folder, the busy flag and the notice are updated only while
    // `self` still holds the screen. The folder is remembered on failure too.
    if (self) {
        if (!path.isEmpty()) {
            rememberFolder(path);
        }
        finish(message);
    }
}

QCoro::Task<> UserDataScreen::_importFrom(QUrl file)
{
    if (!start()) {
        co_return;
    }
    const Guard self(this);
    const QString path = file.toLocalFile();
    QString message;
    if (path.isEmpty()) {
        message = text("importUnreadable");
    } else {
        auto read = m_transfer->importFrom(path);
        const UserDataTransfer::Imported imported = co_await std::move(read);
        // A refusal wins; a failure at the catalogue stage reports no counts, and one at a later
        // stage reports what was added before it.
        if (imported.refused) {
            message = refusalText(imported.refused->why);
        } else if (imported.failed && imported.failed->stage == UserDataStore::Stage::Catalogue) {
            message = text("importFailed");
        } else if (imported.failed) {
            message = text("importPartial").arg(importReport(imported.added));
        } else {
            message = importReport(imported.added);
        }
    }
    if (self) {
        if (!path.isEmpty()) {
            rememberFolder(path);
        }
        finish(message);
    }
}

} // namespace halvane
