// SettingsStore: the one owner of the ten settings records while the program
// runs.
//
// Who owns a setting: this store, and nothing else. Its properties are the
// values in force; every screen, the transcript view, the address opener of
// the media session and AppConfigCubit read them here and keep no value of
// their own, and every change is a request to one of the write operations
// below. "Read again when the screen opens" is a refresh: the screen calls
// the key's read, which queries the rows and publishes what they hold.
// AppConfigCubit is the theme and language of this store seen as one
// AppConfig; it holds nothing itself.
//
// Each read issues one query of the key's rows and applies them by the key's
// rule; each write issues the one insert (by fixed id) or update (by key)
// that the key is written with. Both are issued at the call, so they take
// their place in the database's issue order at once.
//
// Publication. A value is published once it is stored: of quick requests for
// one key the last one decides, and the value is published (once) when the
// last write issued for the key has completed: the last one that succeeded,
// or, when none did, the value stays as it was. The theme mode and the
// language are published at once, at the request; a failed write is printed
// and the published value stays. A read does not publish a key when a write
// of it was issued after its query, or is still under way: the writes decide.
// A failed write is printed and yields false.
#pragma once

#include "db_helpers/db_future.h"
#include "db_helpers/settings_records.h"

#include <QCoroTask>
#include <QHash>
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
    // "system", "light" or "dark" (any other stored text reads as "dark").
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY themeModeChanged)
    // "zh" or "en" (any other stored text reads as "en").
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

    // The values in force: before any read or write the seed values, but
    // lyricAlign, which is empty until read.
    QString source() const { return text(settings::source); }
    QString themeMode() const { return text(settings::themeMode); }
    QString language() const { return text(settings::language); }
    bool noteListen() const;
    QString listenTransfer() const { return text(settings::listenTransfer); }
    qint64 listenTransferDate() const;
    bool highlight() const;
    QString lyricAlign() const { return text(settings::lyricAlign); }
    int transcriptAlignment() const { return alignmentFor(lyricAlign()); }

    // The value of `key` as stored text ("open"/"close" for the switches).
    QString text(const QString &key) const { return m_values.value(key); }
    // What was asked for last: the value of the last write of `key` still
    // under way, or else the value in force. A switch flipped again while
    // its write runs flips from here, so quick taps all count.
    QString requested(const QString &key) const;
    // Whether writes of `key` are under way; once the last has completed,
    // the key's value in force is what they left stored.
    bool writing(const QString &key) const { return m_pending.contains(key); }

    // "1.left" left, "2.center" centre, anything else (none included) right.
    static int alignmentFor(const QString &lyricAlign);

    // Reads (refreshes). Each throws DbError when its query fails.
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

    // Write requests. Each yields whether its value was stored.
    QCoro::Task<bool> writeSource(QString source);            // by id 1
    QCoro::Task<bool> writeThemeMode(QString mode);           // by id 2, published at once
    QCoro::Task<bool> writeLanguage(QString language);        // by id 3, published at once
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
    // The writes of one key under way.
    struct Pending {
        quint64 issued = 0;
        quint64 done = 0;
        QString asked;                 // the value of the last one issued
        std::optional<QString> stored; // the value of the last one that succeeded
    };

    QCoro::Task<QStringList> values(QString key);
    // The last row's value of `key`, published; nothing without a row.
    QCoro::Task<std::optional<QString>> readLast(QString key);
    QCoro::Task<bool> writeById(int id, QString key, QString value);
    QCoro::Task<bool> writeByKey(QString key, QString value);
    // Waits for a settings write and publishes by the rule above.
    QCoro::Task<bool> stored(DbFuture<qint64> write, QString key, QString value);
    // Publishes a value read from the rows by a query issued when
    // `since` writes of the key had been issued, unless a write was issued
    // after it or is still under way.
    void applyRead(const QString &key, const QString &value, quint64 since);
    quint64 writesIssued(const QString &key) const { return m_writesIssued.value(key); }
    // Publishes the value of `key` as stored text.
    void apply(const QString &key, const QString &value);

    SqlManager &m_sql;
    QHash<QString, QString> m_values;
    QHash<QString, Pending> m_pending;
    // Every write ever issued, by key.
    QHash<QString, quint64> m_writesIssued;
};

} // namespace halvane
