/*
 * Moves the user's records between a file and the databases through UserDataStore. exportTo takes
 * a snapshot, then on a worker trims it with portable(), turns it into JSON, checks its size and
 * writes the file whole. importFrom reads and checks the file on a worker (readFile), merges it,
 * then passes what changed to applySettings, which has the settings stores read the stored values
 * again. finishInterruptedImport does the same for merges the last run left unfinished. Guards are
 * tested after each await, before this object or the stores are used.
 */
#include "backup/user_data_transfer.h"

#include "common/guard.h"
#include "common/logging.h"
#include "common/worker.h"
#include "platform/whole_file.h"
#include "db_helpers/settings_records.h"
#include "store/settings_store.h"
#include "store/user_settings_store.h"

#include <QDateTime>
#include <QFile>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace halvane {

UserDataTransfer::UserDataTransfer(SqlManager &sql, SettingsStore &settings, UserSettingsStore &ownSettings,
                                   QObject *parent)
    : QObject(parent)
    , m_store(sql)
    , m_settings(settings)
    , m_ownSettings(ownSettings)
{
}

QCoro::Task<UserDataTransfer::Exported> UserDataTransfer::exportTo(QString path)
{
    UserDataStore::Snapshot snapshot;
    try {
        auto read = m_store.snapshot();
        snapshot = co_await std::move(read);
    } catch (const DbError &error) {
        qCWarning(lcLibrary).noquote() << u"exporting to %1 failed: "_s.arg(path) + error.message();
        co_return Exported{error.message()};
    }
    if (snapshot.unnamed > 0) {
        qCWarning(lcLibrary).noquote() << u"exporting: %1 records without a number or name; left out"_s.arg(snapshot.unnamed);
    }
    // Records with no number or name are added to the left-out count: for example, portable()
    // leaving out 3 and 2 unnamed rows gives leftOut 5.
    auto write = [data = std::move(snapshot.data), path, unnamed = snapshot.unnamed]() -> Exported {
        const backup::Portable kept = backup::portable(data);
        const QByteArray document = backup::toJson(kept.data, QDateTime::currentDateTimeUtc());
        // A document larger than maximumFileSize is not written, since readFile would refuse it as
        // TooLarge.
        if (document.size() > backup::maximumFileSize) {
            return Exported{u"%1 bytes, more than an import reads"_s.arg(document.size()), true};
        }
        // Put in place whole: an existing file is never left half written.
        QString error;
        if (!platform::writeWholeFile(path, document, &error)) {
            return Exported{error};
        }
        return Exported{{}, false, kept.leftOut + unnamed};
    };
    QFuture<Exported> written = runOnWorker(std::move(write));
    const Exported exported = co_await written;
    if (!exported.error.isEmpty()) {
        qCWarning(lcLibrary).noquote() << u"exporting to %1 failed: "_s.arg(path) + exported.error;
    }
    co_return exported;
}

std::variant<backup::UserData, backup::Refused> UserDataTransfer::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return backup::Refused{backup::Refusal::Unreadable, file.errorString()};
    }
    // A file that grows while it is read is cut at one byte past the limit,
    // which still counts as too large.
    if (file.size() > backup::maximumFileSize) {
        return backup::Refused{backup::Refusal::TooLarge, u"%1 bytes"_s.arg(file.size())};
    }
    const QByteArray bytes = file.read(backup::maximumFileSize + 1);
    if (bytes.size() > backup::maximumFileSize) {
        return backup::Refused{backup::Refusal::TooLarge, u"more than %1 bytes"_s.arg(backup::maximumFileSize)};
    }
    // Checked after the size checks, so a read error that stopped the read early is reported as
    // Unreadable.
    if (file.error() != QFileDevice::NoError) {
        return backup::Refused{backup::Refusal::Unreadable, file.errorString()};
    }
    return backup::fromJson(bytes);
}

QCoro::Task<UserDataTransfer::Imported> UserDataTransfer::importFrom(QString path)
{
    Imported result;
    const Guard self(this);
    // readFile works only on its path argument, so it can run on the worker thread; path is
    // captured by copy.
    QFuture<std::variant<backup::UserData, backup::Refused>> reading = runOnWorker([path] { return readFile(path); });
    auto read = co_await reading;
    if (auto *refused = std::get_if<backup::Refused>(&read)) {
        qCWarning(lcLibrary).noquote() << u"importing %1 refused: "_s.arg(path) + refused->detail;
        result.refused = *refused;
        co_return result;
    }
    backup::UserData data = std::get<backup::UserData>(std::move(read));
    // If this object went away during the read, nothing is merged, and the result is reported as a
    // catalogue-stage failure, which means nothing changed.
    if (!self) {
        result.failed = UserDataStore::MergeFailed{UserDataStore::Stage::Catalogue, u"the program is ending"_s, {}};
        co_return result;
    }
    try {
        auto merged = m_store.merge(data);
        result.added = co_await std::move(merged);
    } catch (const UserDataStore::MergeFailed &failure) {
        qCWarning(lcLibrary).noquote() << u"importing %1 failed: "_s.arg(path) + failure.message;
        result.failed = failure;
        // After our own write fails, the catalogue's counts are kept so that settings it already
        // changed are still applied.
        result.added = failure.added;
    }
    if (self) {
        auto applied = applySettings(result.added);
        co_await std::move(applied);
    }
    co_return result;
}

QCoro::Task<> UserDataTransfer::finishInterruptedImport()
{
    const Guard self(this);
    QList<UserDataStore::Finished> finished;
    try {
        auto finishing = m_store.finishInterrupted();
        finished = co_await std::move(finishing);
    } catch (const DbError &error) {
        // On either error, finished stays empty, so no settings are applied for the merges that
        // finished before the failure.
        qCWarning(lcLibrary).noquote() << u"finishing an interrupted import failed: "_s + error.message();
    } catch (const UserDataStore::MergeFailed &failure) {
        qCWarning(lcLibrary).noquote() << u"finishing an interrupted import failed: "_s + failure.message;
    }
    for (UserDataStore::Finished &one : finished) {
        qCInfo(lcLibrary).noquote() << u"an import the last run left unfinished is finished"_s;
        if (self) {
            auto applied = applySettings(one.added);
            co_await std::move(applied);
        }
    }
}

QCoro::Task<> UserDataTransfer::applySettings(UserDataStore::Added added)
{
    const QStringList &changed = added.changedSettings;
    // m_reload runs only when the source setting changed and a callback is set, and it runs before
    // the stores read again.
    if (changed.contains(settings::source) && m_reload) {
        m_reload();
    }
    const Guard<SettingsStore> settings(&m_settings);
    const Guard<UserSettingsStore> own(&m_ownSettings);
    try {
        // The stores read the stored values again and publish them: every
        // screen, the theme and the language follow at once.
        if (settings && changed.contains(settings::themeMode)) {
            auto themeMode = settings->readThemeMode();
            co_await std::move(themeMode);
        }
        if (settings && changed.contains(settings::language)) {
            auto language = settings->readLanguage();
            co_await std::move(language);
        }
        if (settings && changed.contains(settings::source)) {
            auto source = settings->readSource();
            co_await std::move(source);
        }
        if (settings && changed.contains(settings::noteListen)) {
            auto noteListen = settings->readNoteListen();
            co_await std::move(noteListen);
        }
        // Either of the two transcript keys leads to a single readTranscript.
        if (settings && (changed.contains(settings::isHighlight) || changed.contains(settings::lyricAlign))) {
            auto transcript = settings->readTranscript();
            co_await std::move(transcript);
        }
    } catch (const DbError &error) {
        qCWarning(lcLibrary).noquote() << u"reading the imported settings failed: "_s + error.message();
    }
    // Any change to our own settings reloads the whole store, whatever the key.
    if (own && added.ownSettings > 0) {
        auto loaded = own->load();
        co_await std::move(loaded);
    }
}

} // namespace halvane
