#include "store/settings_store.h"
#include "common/guard.h"
#include "common/logging.h"

#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

const QString table = u"settings"_s;
const QString keyColumn = u"project"_s;
const QString valueColumn = u"setup"_s;

QString seed(const QString &key)
{
    for (const settings::Record &record : settings::seedList()) {
        if (record.project == key) {
            return record.setup;
        }
    }
    return {};
}

template<typename T>
bool assign(T &field, const T &value)
{
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

} // namespace

SettingsStore::SettingsStore(SqlManager &sql, QObject *parent)
    : QObject(parent)
    , m_sql(sql)
    , m_source(seed(settings::source))
    , m_themeMode(seed(settings::themeMode))
    , m_language(seed(settings::language))
    , m_noteListen(seed(settings::noteListen) == settings::on)
    , m_listenTransfer(seed(settings::listenTransfer))
    , m_highlight(seed(settings::isHighlight) == settings::on)
{
}

SettingsStore::~SettingsStore() = default;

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

void SettingsStore::apply(const QString &key, const QString &value)
{
    if (key == settings::source) {
        if (assign(m_source, value)) {
            Q_EMIT sourceChanged();
        }
    } else if (key == settings::themeMode) {
        if (assign(m_themeMode, value)) {
            Q_EMIT themeModeChanged();
        }
    } else if (key == settings::language) {
        if (assign(m_language, value)) {
            Q_EMIT languageChanged();
        }
    } else if (key == settings::noteListen) {
        if (assign(m_noteListen, value == settings::on)) {
            Q_EMIT noteListenChanged();
        }
    } else if (key == settings::listenTransfer) {
        if (assign(m_listenTransfer, value)) {
            Q_EMIT listenTransferChanged();
        }
    } else if (key == settings::listenTransferDate) {
        bool ok = false;
        const qint64 ms = value.toLongLong(&ok);
        if (assign(m_listenTransferDate, ok ? ms : qint64(0))) {
            Q_EMIT listenTransferDateChanged();
        }
    } else if (key == settings::isHighlight) {
        if (assign(m_highlight, value == settings::on)) {
            Q_EMIT highlightChanged();
        }
    } else if (key == settings::lyricAlign) {
        if (assign(m_lyricAlign, value)) {
            Q_EMIT lyricAlignChanged();
        }
    }
}

QCoro::Task<QStringList> SettingsStore::values(QString key)
{
    auto query = m_sql.queryByParams(table, keyColumn, key);
    const Rows rows = co_await std::move(query);
    co_return columnTexts(rows, valueColumn);
}

QCoro::Task<QString> SettingsStore::readSource()
{
    const Guard self(this);
    auto foundQuery = values(settings::source);
    const QStringList found = co_await std::move(foundQuery);
    const QString source = found.isEmpty() ? u"32k"_s : found.constLast();
    if (self) {
        apply(settings::source, source);
    }
    co_return source;
}

QCoro::Task<std::optional<QString>> SettingsStore::readLast(QString key)
{
    const Guard self(this);
    auto foundQuery = values(key);
    const QStringList found = co_await std::move(foundQuery);
    if (found.isEmpty()) {
        co_return std::nullopt;
    }
    if (self) {
        apply(key, found.constLast());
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
    auto foundQuery = values(settings::noteListen);
    const QStringList found = co_await std::move(foundQuery);
    const bool on = found.contains(settings::on);
    if (self) {
        apply(settings::noteListen, on ? settings::on : settings::off);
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
    auto foundQuery = values(settings::listenTransferDate);
    const QStringList found = co_await std::move(foundQuery);
    const QString text = found.isEmpty() ? QString() : found.constLast();
    if (self) {
        apply(settings::listenTransferDate, text);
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
    auto highlightQuery = values(settings::isHighlight);
    const QStringList highlight = co_await std::move(highlightQuery);
    auto alignQuery = values(settings::lyricAlign);
    const QStringList align = co_await std::move(alignQuery);
    Transcript transcript;
    transcript.highlight = highlight.contains(settings::on);
    transcript.lyricAlign = align.isEmpty() ? QString() : align.constLast();
    if (self) {
        apply(settings::isHighlight, transcript.highlight ? settings::on : settings::off);
        apply(settings::lyricAlign, transcript.lyricAlign);
    }
    co_return transcript;
}

QCoro::Task<bool> SettingsStore::writeById(int id, QString key, QString value)
{
    return stored(m_sql.insertByMap(table, {{u"id"_s, id}, {keyColumn, key}, {valueColumn, value}}), key, value);
}

QCoro::Task<bool> SettingsStore::writeByKey(QString key, QString value)
{
    return stored(m_sql.updateByParams(key, {{valueColumn, value}}), key, value);
}

QCoro::Task<bool> SettingsStore::stored(DbFuture<qint64> write, QString key, QString value)
{
    const Guard self(this);
    try {
        co_await std::move(write);
    } catch (const DbError &error) {
        qCWarning(lcDatabase).noquote() << u"storing the setting %1 failed: "_s.arg(key) + error.message();
        co_return false;
    }
    if (self) {
        apply(key, value);
    }
    co_return true;
}

QCoro::Task<bool> SettingsStore::writeSource(QString source)
{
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
    const QStringList marker = co_await std::move(markerQuery);
    if (!marker.isEmpty() || !self) {
        co_return;
    }
    // Not awaited: the database runs them in this order, ahead of everything
    // issued later. Each carries only its key and value; the ids come out 1 to 10.
    for (const settings::Record &record : settings::seedList()) {
        m_sql.insertByMap(table, {{keyColumn, record.project}, {valueColumn, record.setup}});
    }
}

} // namespace halvane
