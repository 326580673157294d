// SettingsStore: the ten settings records as typed values.
//
// Each read issues one query of the key's rows and applies them by the key's
// rule; each write issues the one insert (by fixed id) or update (by key) that
// the key is written with. Both are issued at the call, so they take their
// place in the database's issue order at once. Every value read or written is
// published: the properties hold the last one, and notify on each change.
#pragma once

#include "db_helpers/db_future.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

#include <optional>

namespace halvane {

class SqlManager;

class SettingsStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a shared store, reached through Services")
    Q_PROPERTY(QString source READ source NOTIFY sourceChanged)
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY themeModeChanged)
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(bool noteListen READ noteListen NOTIFY noteListenChanged)
    Q_PROPERTY(QString listenTransfer READ listenTransfer NOTIFY listenTransferChanged)
    Q_PROPERTY(qint64 listenTransferDate READ listenTransferDate NOTIFY listenTransferDateChanged)
    Q_PROPERTY(bool highlight READ highlight NOTIFY highlightChanged)
    Q_PROPERTY(QString lyricAlign READ lyricAlign NOTIFY lyricAlignChanged)
    // Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight, from lyricAlign.
    Q_PROPERTY(int transcriptAlignment READ transcriptAlignment NOTIFY lyricAlignChanged)
public:
    // The transcript view's two settings.
    struct Transcript {
        bool highlight = false;
        QString lyricAlign; // empty without a row
        int alignment() const { return SettingsStore::alignmentFor(lyricAlign); }
    };

    explicit SettingsStore(SqlManager &sql, QObject *parent = nullptr);
    ~SettingsStore() override;

    // The values last read or written; before that the seed values, but
    // lyricAlign, which is empty until read.
    QString source() const { return m_source; }
    QString themeMode() const { return m_themeMode; }
    QString language() const { return m_language; }
    bool noteListen() const { return m_noteListen; }
    QString listenTransfer() const { return m_listenTransfer; }
    qint64 listenTransferDate() const { return m_listenTransferDate; }
    bool highlight() const { return m_highlight; }
    QString lyricAlign() const { return m_lyricAlign; }
    int transcriptAlignment() const { return alignmentFor(m_lyricAlign); }

    // "1.left" left, "2.center" centre, anything else (none included) right.
    static int alignmentFor(const QString &lyricAlign);

    // Reads. Each throws DbError when its query fails.
    // "source": "32k" without a row; the last row decides.
    QCoro::Task<QString> readSource();
    // "themeMode" and "language": the last row's value; nothing without a row.
    QCoro::Task<std::optional<QString>> readThemeMode();
    QCoro::Task<std::optional<QString>> readLanguage();
    // "noteListen": on when any row is "open".
    QCoro::Task<bool> readNoteListen();
    // "listenTransfer": the last row's value; nothing without a row.
    QCoro::Task<std::optional<QString>> readListenTransfer();
    // "listenTransferDate": the last row's value as a decimal number; 0 without
    // a row or when it is not one.
    QCoro::Task<qint64> readListenTransferDate();
    // "isHighlight" (on when any row is "open"), then "lyricAlign" (the last row).
    QCoro::Task<Transcript> readTranscript();

    // Writes. Each yields whether the value was stored; a failure is printed
    // and the published value stays as it was.
    QCoro::Task<bool> writeSource(QString source);            // by id 1
    QCoro::Task<bool> writeThemeMode(QString mode);           // by id 2
    QCoro::Task<bool> writeLanguage(QString language);        // by id 3
    QCoro::Task<bool> writeNoteListen(bool on);               // by id 5
    QCoro::Task<bool> writeListenTransfer(QString code);      // by key
    QCoro::Task<bool> writeListenTransferDate(qint64 msSinceEpoch); // by key
    QCoro::Task<bool> writeHighlight(bool on);                // by id 8
    QCoro::Task<bool> writeLyricAlign(QString lyricAlign);    // by id 9

    // Start-up: when the marker "themeColor" has no row, inserts the ten seed
    // records in order (not waited for, so the ids come out 1 to 10 ahead of
    // everything issued later). Completes once the check has run; throws
    // DbError when the check fails.
    QCoro::Task<> seedIfMissing();

Q_SIGNALS:
    void sourceChanged();
    void themeModeChanged();
    void languageChanged();
    void noteListenChanged();
    void listenTransferChanged();
    void listenTransferDateChanged();
    void highlightChanged();
    void lyricAlignChanged();

private:
    QCoro::Task<QStringList> values(QString key);
    // The last row's value of `key`, published; nothing without a row.
    QCoro::Task<std::optional<QString>> readLast(QString key);
    QCoro::Task<bool> writeById(int id, QString key, QString value);
    QCoro::Task<bool> writeByKey(QString key, QString value);
    // Waits for a settings write; publishes the value once it is stored.
    QCoro::Task<bool> stored(DbFuture<qint64> write, QString key, QString value);
    // Publishes the value of `key` as stored text.
    void apply(const QString &key, const QString &value);

    SqlManager &m_sql;
    QString m_source;
    QString m_themeMode;
    QString m_language;
    bool m_noteListen = true;
    QString m_listenTransfer;
    qint64 m_listenTransferDate = 0;
    bool m_highlight = false;
    QString m_lyricAlign;
};

} // namespace halvane
