/*
 * Holds an in-memory copy of the settings table (key in project, value in setup) in m_values, and
 * emits one change signal per key when apply alters a value. A read queries every row of a key and
 * uses the last one, and its result lands only when no write to that key was issued after the read
 * began and none is still under way. Every write goes through stored, which counts issued and
 * finished writes per key in m_writesIssued and m_pending. Theme mode and language are applied
 * when requested, while other keys are applied once their last pending write finishes, with the
 * value of the latest write that succeeded. A Guard checks after each await that the store still
 * exists before touching its state.
 */
#include "store/settings_store.h"
#include "common/guard.h"
#include "common/logging.h"

#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// The table and the key and value columns of every settings row.
const QString table = u"settings"_s;
const QString keyColumn = u"project"_s;
const QString valueColumn = u"setup"_s;

// What the store holds for a value of `key`: the theme mode and the language
// as their readers take them, everything else as stored.
QString normalised(const QString &key, const QString &value)
{
    // Example: a theme mode of "blue" or a null text becomes "dark", and a language of "fr"
    // becomes "en"; values of other keys pass through unchanged.
    if (key == settings::themeMode) {
        return value == u"system"_s || value == u"light"_s ? value : u"dark"_s;
    }
    if (key == settings::language) {
        return value == u"zh"_s ? value : u"en"_s;
    }
    return value;
}

// Published at the request, not once stored.
bool publishedAtOnce(const QString &key)
{
    // Theme mode and language show at once, before their write completes; every other key waits
    // for storage.
    return key == settings::themeMode || key == settings::language;
}

} // namespace

SettingsStore::SettingsStore(SqlManager &sql, QObject *parent)
    : QObject(parent)
    , m_sql(sql)
{
    // lyricAlign is left out, so it has no entry until a read or a write applies one.
    for (const settings::Record &record : settings::seedList()) {
        if (record.project != settings::lyricAlign) {
            m_values.insert(record.project, record.setup);
        }
    }
}

SettingsStore::~SettingsStore() = default;

// Only these exact texts match; anything else, the empty text included, gives right alignment.
int SettingsStore::alignmentFor(const QString &lyricAlign)
{
    if (lyricAlign == u"1.left"_s) {
        return Qt::AlignLeft;
    }
    if (lyricAlign == u"2.center"_s) {
        return Qt::AlignHCenter;
    }
    return Qt::AlignRight;
}

bool SettingsStore::noteListen() const
{
    return text(settings::noteListen) == settings::on;
}

qint64 SettingsStore::listenTransferDate() const
{
    bool ok = false;
    // A value that is not a whole number, such as the empty text, gives 0.
    const qint64 ms = text(settings::listenTransferDate).toLongLong(&ok);
    return ok ? ms : 0;
}

bool SettingsStore::highlight() const
{
    return text(settings::isHighlight) == settings::on;
}

QString SettingsStore::requested(const QString &key) const
{
    // While writes to a key are pending, this yields the value last asked for, not the one held.
    const auto pending = m_pending.constFind(key);
    return pending == m_pending.cend() ? text(key) : pending->asked;
}

// `since` is the write count taken before the query was issued. Example: a read starts with since
// 3, a write issued meanwhile raises the count to 4, and the read's value is dropped.
void SettingsStore::applyRead(const QString &key, const QString &value, quint64 since)
{
    // A write issued after the query, or still under way, decides instead.
    if (!writing(key) && writesIssued(key) == since) {
        apply(key, value);
    }
}

void SettingsStore::apply(const QString &key, const QString &value)
{
    const QString held = normalised(key, value);
    // operator[] inserts a null entry for an unseen key, so the first apply of any value registers
    // as a change.
    QString &current = m_values[key];
    // Nullness is compared as well as text, so a change from a null value to the empty text still
    // signals.
    if (current == held && current.isNull() == held.isNull()) {
        return;
    }
    current = held;
    // Keys not named in this chain are stored without any signal.
    if (key == settings::source) {
        Q_EMIT sourceChanged();
    } else if (key == settings::themeMode) {
        Q_EMIT themeModeChanged();
    } else if (key == settings::language) {
        Q_EMIT languageChanged();
    } else if (key == settings::noteListen) {
        Q_EMIT noteListenChanged();
    } else if (key == settings::listenTransfer) {
        Q_EMIT listenTransferChanged();
    } else if (key == settings::listenTransferDate) {
        Q_EMIT listenTransferDateChanged();
    } else if (key == settings::isHighlight) {
        Q_EMIT highlightChanged();
    } else if (key == settings::lyricAlign) {
        Q_EMIT lyricAlignChanged();
    }
}

QCoro::Task<QStringList> SettingsStore::values(QString key)
{
    // Every stored value for the key, in query order; the readers below treat the last one as
    // current.
    auto query = m_sql.queryByParams(table, keyColumn, key);
    const Rows rows = co_await std::move(query);
    co_return columnTexts(rows, valueColumn);
}

QCoro::Task<QString> SettingsStore::readSource()
{
    const Guard self(this);
    const quint64 since = writesIssued(settings::source);
    auto foundQuery = values(settings::source);
    const QStringList found = co_await std::move(foundQuery);
    // With no row, "32k" is both yielded and applied as the source.
    const QString source = found.isEmpty() ? u"32k"_s : found.constLast();
    if (self) {
        applyRead(settings::source, source, since);
    }
    co_return source;
}

QCoro::Task<std::optional<QString>> SettingsStore::readLast(QString key)
{
    const Guard self(this);
    const quint64 since = writesIssued(key);
    auto foundQuery = values(key);
    const QStringList found = co_await std::move(foundQuery);
    // With no row, nothing is applied and the held value stays as it was.
    if (found.isEmpty()) {
        co_return std::nullopt;
    }
    if (self) {
        applyRead(key, found.constLast(), since);
    }
    co_return found.constLast();
}

QCoro::Task<std::optional<QString>> SettingsStore::readThemeMode()
{
    return readLast(settings::themeMode);
}

QCoro::Task<std::optional<QString>> SettingsStore::readLanguage()
{
    return readLast(settings::language);
}

QCoro::Task<bool> SettingsStore::readNoteListen()
{
    const Guard self(this);
    const quint64 since = writesIssued(settings::noteListen);
    auto foundQuery = values(settings::noteListen);
    const QStringList found = co_await std::move(foundQuery);
    // On when any row is on; with no row, or only other values, off is applied.
    const bool on = found.contains(settings::on);
    if (self) {
        applyRead(settings::noteListen, on ? settings::on : settings::off, since);
    }
    co_return on;
}

QCoro::Task<std::optional<QString>> SettingsStore::readListenTransfer()
{
    return readLast(settings::listenTransfer);
}

QCoro::Task<qint64> SettingsStore::readListenTransferDate()
{
    const Guard self(this);
    const quint64 since = writesIssued(settings::listenTransferDate);
    auto foundQuery = values(settings::listenTransferDate);
    const QStringList found = co_await std::move(foundQuery);
    // With no row, a null text is applied and the yield is 0.
    const QString text = found.isEmpty() ? QString() : found.constLast();
    if (self) {
        applyRead(settings::listenTransferDate, text, since);
    }
    bool ok = false;
    const qint64 ms = text.toLongLong(&ok);
    co_return ok ? ms : 0;
}

QCoro::Task<SettingsStore::Transcript> SettingsStore::readTranscript()
{
    const Guard self(this);
    // Issued one after the other, as the transcript view and its settings
    // screen read them.
    const quint64 highlightSince = writesIssued(settings::isHighlight);
    auto highlightQuery = values(settings::isHighlight);
    const QStringList highlight = co_await std::move(highlightQuery);
    // alignSince is taken only after the highlight read completes, so a lyricAlign write issued
    // during that read does not block the align result.
    const quint64 alignSince = writesIssued(settings::lyricAlign);
    auto alignQuery = values(settings::lyricAlign);
    const QStringList align = co_await std::move(alignQuery);
    Transcript transcript;
    transcript.highlight = highlight.contains(settings::on);
    transcript.lyricAlign = align.isEmpty() ? QString() : align.constLast();
    if (self) {
        applyRead(settings::isHighlight, transcript.highlight ? settings::on : settings::off, highlightSince);
        applyRead(settings::lyricAlign, transcript.lyricAlign, alignSince);
    }
    co_return transcript;
}

QCoro::Task<bool> SettingsStore::writeById(int id, QString key, QString value)
{
    // Each key written this way goes to its own fixed row id.
    return stored(m_sql.insertByMap(table, {{u"id"_s, id}, {keyColumn, key}, {valueColumn, value}}), key, value);
}

QCoro::Task<bool> SettingsStore::writeByKey(QString key, QString value)
{
    // Rows are found by key, not by id; the returned DbFuture is handed to stored like the by-id
    // writes.
    return stored(m_sql.updateByParams(key, {{valueColumn, value}}), key, value);
}

QCoro::Task<bool> SettingsStore::stored(DbFuture<qint64> write, QString key, QString value)
{
    const Guard self(this);
    // Both counters rise before the write is awaited, so a read begun meanwhile sees its since
    // value outdated and drops its result.
    ++m_writesIssued[key];
    Pending &pending = m_pending[key];
    ++pending.issued;
    pending.asked = value;
    if (publishedAtOnce(key)) {
        apply(key, value);
    }
    bool ok = true;
    try {
        co_await std::move(write);
    } catch (const DbError &error) {
        qCWarning(lcDatabase).noquote() << u"storing the setting %1 failed: "_s.arg(key) + error.message();
        ok = false;
    }
    if (!self) {
        co_return ok;
    }
    // Writes complete in the order issued: the last one tells what is stored.
    Pending &done = m_pending[key];
    ++done.done;
    if (ok) {
        done.stored = value;
    }
    // Example: writes A then B are issued, so issued is 2. A finishes (done 1), then B finishes
    // (done 2), and B's value is applied, or A's if B failed. If both fail, stored stays empty and
    // the held value is kept.
    if (done.done == done.issued) {
        const std::optional<QString> stored = done.stored;
        m_pending.remove(key);
        // Published-at-once keys were applied at request time, so they are not applied again, even
        // when the write failed.
        if (stored && !publishedAtOnce(key)) {
            apply(key, *stored);
        }
    }
    co_return ok;
}

QCoro::Task<bool> SettingsStore::writeSource(QString source)
{
    // Source, theme mode, language, noteListen, highlight and lyricAlign each write a fixed row
    // id; the two listen-transfer keys are written by key instead.
    return writeById(1, settings::source, source);
}

QCoro::Task<bool> SettingsStore::writeThemeMode(QString mode)
{
    return writeById(2, settings::themeMode, mode);
}

QCoro::Task<bool> SettingsStore::writeLanguage(QString language)
{
    return writeById(3, settings::language, language);
}

QCoro::Task<bool> SettingsStore::writeNoteListen(bool on)
{
    return writeById(5, settings::noteListen, on ? settings::on : settings::off);
}

QCoro::Task<bool> SettingsStore::writeListenTransfer(QString code)
{
    return writeByKey(settings::listenTransfer, code);
}

QCoro::Task<bool> SettingsStore::writeListenTransferDate(qint64 msSinceEpoch)
{
    // The date is stored as decimal milliseconds, which readListenTransferDate and
    // listenTransferDate parse back.
    return writeByKey(settings::listenTransferDate, QString::number(msSinceEpoch));
}

QCoro::Task<bool> SettingsStore::writeHighlight(bool on)
{
    return writeById(8, settings::isHighlight, on ? settings::on : settings::off);
}

QCoro::Task<bool> SettingsStore::writeLyricAlign(QString lyricAlign)
{
    return writeById(9, settings::lyricAlign, lyricAlign);
}

QCoro::Task<> SettingsStore::seedIfMissing()
{
    const Guard self(this);
    auto markerQuery = values(settings::themeColor);
    // Any themeColor row counts as proof that the table was seeded already.
    const QStringList marker = co_await std::move(markerQuery);
    if (!marker.isEmpty() || !self) {
        co_return;
    }
    // Not awaited: the database runs them in this order, ahead of everything
    // issued later. Each carries only its key and value; the ids come out 1 to 10.
    for (const settings::Record &record : settings::seedList()) {
        // The futures are dropped and no id is given, so a failed insert is not reported here.
        m_sql.insertByMap(table, {{keyColumn, record.project}, {valueColumn, record.setup}});
    }
}

} // namespace halvane
