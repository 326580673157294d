// UserDataTransfer: moves everything the user made to a file and back.
//
// Export writes the whole document at once (the file is replaced only when
// all of it is written). Import reads the file, checks all of it, and only
// then merges it into the databases (UserDataStore::merge). The document is
// made and written, and the file read and checked, on a worker thread: a
// large one does not hold up the interface. Settings that
// changed take effect at once: the theme and language through the
// application configuration, the audio source by loading its catalogue,
// the others by publishing the stored values again.
#pragma once

#include "backup/user_data.h"
#include "backup/user_data_store.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace halvane {

class SettingsStore;
class SqlManager;
class UserSettingsStore;

class UserDataTransfer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:

    UserDataTransfer(SqlManager &sql, SettingsStore &settings, UserSettingsStore &ownSettings,
                     QObject *parent = nullptr);

    // Loads the catalogue again (after the audio source changed).
    void setCatalogueReload(std::function<void()> reload) { m_reload = std::move(reload); }

    struct Exported {
        // Empty when the file was written; else why not.
        QString error;
        // The document would be larger than an import reads; nothing written.
        bool tooLarge = false;
        // Records that no file can hold, left out of a written one.
        qint64 leftOut = 0;
    };
    QCoro::Task<Exported> exportTo(QString path);

    struct Imported {
        // Set when the file was refused; nothing changed.
        std::optional<backup::Refused> refused;
        // Set when a database write failed; `stage` tells which.
        std::optional<UserDataStore::MergeFailed> failed;
        UserDataStore::Added added;
    };
    QCoro::Task<Imported> importFrom(QString path);

    // Finishes an import that the last run left unfinished (at start, once
    // both databases are open), and applies its settings. A failure is printed.
    QCoro::Task<> finishInterruptedImport();
    UserDataStore &store() { return m_store; }

    // The file's data, or why it is refused.
    static std::variant<backup::UserData, backup::Refused> readFile(const QString &path);

private:
    QCoro::Task<> applySettings(UserDataStore::Added added);

    UserDataStore m_store;
    SettingsStore &m_settings;
    UserSettingsStore &m_ownSettings;
    std::function<void()> m_reload;
};

} // namespace halvane
