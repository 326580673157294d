// The two entries of the application settings that move the user's data:
// "Export my data" and "Import my data". The screen offers the file dialog
// a folder and a file name, hands the chosen file to the transfer, and
// tells the outcome in one notice in the current language. One export or
// import runs at a time.
#pragma once

#include "backup/user_data_store.h"

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class UserDataTransfer;

class UserDataScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::UserDataTransfer *transfer READ transfer WRITE setTransfer NOTIFY transferChanged)
    // An export or import is under way.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Where the dialogs open: the folder of the last file used, else the
    // documents folder.
    Q_PROPERTY(QUrl folder READ folder NOTIFY folderChanged)
    // The name an export is offered under: "halvane-data-YYYY-MM-DD.json".
    Q_PROPERTY(QString suggestedFileName READ suggestedFileName NOTIFY folderChanged)
public:
    explicit UserDataScreen(QObject *parent = nullptr);

    UserDataTransfer *transfer() const { return m_transfer; }
    void setTransfer(UserDataTransfer *transfer);
    bool busy() const { return m_busy; }
    QUrl folder() const { return m_folder; }
    QString suggestedFileName() const { return fileNameFor(QDate::currentDate()); }

    static QString fileNameFor(const QDate &day);
    // The notice of an import that added `added`, in the current language:
    // "Added 3 favourites, 1 playlist, …" or "Nothing new to add".
    static QString importReport(const UserDataStore::Added &added);

    // The dialogs' choices (local files); each starts its work and returns.
    Q_INVOKABLE void exportTo(const QUrl &file);
    Q_INVOKABLE void importFrom(const QUrl &file);

    // The same work, for whoever waits for its end (tests).
    QCoro::Task<> _exportTo(QUrl file);
    QCoro::Task<> _importFrom(QUrl file);

Q_SIGNALS:
    void transferChanged();
    void busyChanged();
    void folderChanged();
    // Show `text` to the user.
    void notice(const QString &text);
    // An export or import ended, whatever its outcome.
    void finished();

private:
    bool start();
    void finish(const QString &text);
    void rememberFolder(const QString &path);

    QPointer<UserDataTransfer> m_transfer;
    bool m_busy = false;
    QUrl m_folder;
};

} // namespace halvane
