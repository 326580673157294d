// The listening-history settings screen ("/listenedTransfer"): the auto-mark
// switch, the reset of the listening record, the upload of the record to the
// content server under a verification code, and the download of a record
// by its code, which replaces this device's record.
//
// The screen's state is made afresh each time the route opens and loads once
// its settings store is set (Screen's gate). The switch and the code are
// the settings store's values (refreshed when the screen opens, shown once
// that read is done); the screen keeps only a failed upload's text. Answers that
// arrive after the screen is gone still finish their writes, but nothing is
// shown any more: notices only go out while the screen exists.
#pragma once

#include "platform/content_server.h"
#include "store/library_store.h"
#include "store/settings_store.h"
#include "view/common/screen.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace halvane {

class ListenedTransfer : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::SettingsStore *settings READ settings WRITE setSettings NOTIFY storesChanged)
    Q_PROPERTY(halvane::LibraryStore *library READ library WRITE setLibrary NOTIFY storesChanged)
    Q_PROPERTY(halvane::ContentServer *contentServer READ contentServer WRITE setContentServer NOTIFY storesChanged)
    // The verification code shown: the stored one, the one of an upload just
    // made, or "error404" / "error" after a failed upload.
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    // Whether messages are marked as listened at their last 15 seconds.
    Q_PROPERTY(bool autoMark READ autoMark NOTIFY autoMarkChanged)
    // The code typed in for a download, used exactly as typed.
    Q_PROPERTY(QString codeEntry READ codeEntry WRITE setCodeEntry NOTIFY codeEntryChanged)
public:
    // An upload within this many milliseconds of the last successful one is
    // held back.
    static constexpr qint64 uploadInterval = 600000;
    // The texts of a failed upload.
    static inline const QString refused = QStringLiteral("error404");
    static inline const QString failed = QStringLiteral("error");
    // The notices, by the keys of their texts.
    static inline const QString copySuccess = QStringLiteral("CopySuccess");
    static inline const QString downloadCompleted = QStringLiteral("DCompleted");
    static inline const QString downloadFailed = QStringLiteral("DFailed");

    explicit ListenedTransfer(QObject *parent = nullptr);

    SettingsStore *settings() const { return m_settings; }
    LibraryStore *library() const { return m_library; }
    ContentServer *contentServer() const { return m_contentServer; }
    void setSettings(SettingsStore *settings);
    void setLibrary(LibraryStore *library);
    void setContentServer(ContentServer *server);

    QString code() const;
    bool autoMark() const;
    QString codeEntry() const { return m_codeEntry; }
    void setCodeEntry(const QString &text);

    // The wall clock in milliseconds since 1970-01-01 UTC, and the source of
    // the upload identifier's number (0 to 9999); tests give their own.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    void setRandom(std::function<int()> random) { m_random = std::move(random); }

    // An upload's `userid`: the number's digits directly followed by the time's.
    static QString uploadIdentifier(int number, qint64 msSinceEpoch);
    // The pieces of a downloaded list that become listened rows: split at
    // every ",", each kept as it is (duplicates too); empty pieces name no
    // message and are left out, so "" is an empty record.
    static QStringList listedNumbers(const QString &list);

    // The handlers; each starts its work without waiting for it.
    Q_INVOKABLE void switchListenedSetting();
    Q_INVOKABLE void resetRecord();
    Q_INVOKABLE void sendListened();
    Q_INVOKABLE void downloadListened();
    // Hands the code, exactly as shown, to the clipboard (copyRequested) and
    // tells the user (notice CopySuccess).
    Q_INVOKABLE void copyText();

    // The same work, for whoever waits for its end (tests).
    QCoro::Task<> _fetchListened();
    QCoro::Task<> _switchListenedSetting();
    QCoro::Task<> _sendListened();
    QCoro::Task<> _downloadListened();

Q_SIGNALS:
    void storesChanged();
    void codeChanged();
    void autoMarkChanged();
    void codeEntryChanged();
    // Put `text` on the system clipboard as plain text.
    void copyRequested(const QString &text);
    // Show the notice whose text has the key `key` (CopySuccess, DCompleted, DFailed).
    void notice(const QString &key);
    // An upload or a download ended (also when held back or failed).
    void uploadFinished();
    void downloadFinished();

protected:
    bool hasInputs() const override { return m_settings; }
    void open() override;

private:
    // Shows the store's values from now on.
    void showStored();
    // "": the stored code is shown; else a failed upload's text.
    void setUploadFailure(const QString &text);

    QPointer<SettingsStore> m_settings;
    QPointer<LibraryStore> m_library;
    QPointer<ContentServer> m_contentServer;
    QString m_uploadFailure;
    // Whether the screen's read of the store has completed.
    bool m_read = false;
    QMetaObject::Connection m_codeFollowed;
    QMetaObject::Connection m_autoMarkFollowed;
    QString m_codeEntry;
    std::function<qint64()> m_clock;
    std::function<int()> m_random;
};

} // namespace halvane
