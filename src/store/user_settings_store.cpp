/*
 * Keeps five user settings as text rows under their keys in our own database and publishes them as
 * properties. load() reads every row and passes each to apply(), which reads the text by the key's
 * rule and emits the key's signal only when a readable value differs from the one held. write()
 * stores one row in a transaction and applies its value only after it succeeded. The typed writes
 * turn values into their stored texts; the two setters start the write without waiting for it.
 */
#include "store/user_settings_store.h"

#include "common/guard.h"
#include "common/detached.h"
#include "common/logging.h"
#include "db_helpers/sql_manager.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// The stored texts of every switch key; any other text reads as no value, so the switch keeps what
// it had.
const QString on = u"open"_s;
const QString off = u"close"_s;

} // namespace

UserSettingsStore::UserSettingsStore(SqlManager &sql, QObject *parent)
    : QObject(parent)
    , m_sql(sql)
{
}

std::optional<bool> UserSettingsStore::readFlag(const QString &text)
{
    if (text == on) {
        return true;
    }
    if (text == off) {
        return false;
    }
    return std::nullopt;
}

std::optional<double> UserSettingsStore::readSpeed(const QString &text)
{
    bool ok = false;
    const double speed = text.toDouble(&ok);
    // NaN and infinities fail isfinite, and zero or negative speeds are refused too; so "abc", "0"
    // and "-1.5" all leave the speed as it was.
    if (!ok || !std::isfinite(speed) || speed <= 0) {
        return std::nullopt;
    }
    return speed;
}

QString UserSettingsStore::speedText(double speed)
{
    // One decimal place: a speed of 2 is stored as "2.0", and finer speeds are rounded to tenths.
    return QString::number(speed, 'f', 1);
}

void UserSettingsStore::apply(const QString &key, const QString &value)
{
    // Keys not listed here are ignored, so unknown rows in the table do no harm to load().
    if (key == resumeKey) {
        if (const auto flag = readFlag(value); flag && *flag != m_resumeEnabled) {
            m_resumeEnabled = *flag;
            Q_EMIT resumeEnabledChanged();
        }
    } else if (key == downloadLimitKey) {
        bool ok = false;
        const int megabytes = value.toInt(&ok);
        // A negative or non-integer text is ignored; "0" is kept and means no limit.
        if (ok && megabytes >= 0 && megabytes != m_downloadLimitMb) {
            m_downloadLimitMb = megabytes;
            Q_EMIT downloadLimitMbChanged();
        }
    } else if (key == removeListenedKey) {
        if (const auto flag = readFlag(value); flag && *flag != m_removeListened) {
            m_removeListened = *flag;
            Q_EMIT removeListenedDownloadsChanged();
        }
    } else if (key == transcriptSearchKey) {
        if (const auto flag = readFlag(value); flag && *flag != m_transcriptSearch) {
            m_transcriptSearch = *flag;
            Q_EMIT transcriptSearchChanged();
        }
    } else if (key == speedKey) {
        if (const auto speed = readSpeed(value); speed && *speed != m_playbackSpeed) {
            m_playbackSpeed = *speed;
            Q_EMIT playbackSpeedChanged();
        }
    }
}

QCoro::Task<bool> UserSettingsStore::load()
{
    const Guard self(this);
    std::function<Rows(Connection &)> read = [](Connection &db) {
        return db.query(u"SELECT key, value FROM user_setting"_s);
    };
    auto query = m_sql.userRead<Rows>(u"reading our own settings"_s, std::move(read));
    bool ok = true;
    Rows rows;
    try {
        rows = co_await std::move(query);
    } catch (const DbError &error) {
        qCWarning(lcLibrary).noquote() << u"reading our own settings failed: "_s + error.message();
        ok = false;
    }
    // The store may be gone after the suspension; then nothing is applied or emitted. After a
    // failed query the rows are empty, so the loop below applies nothing.
    if (!self) {
        co_return ok;
    }
    for (const Row &row : std::as_const(rows)) {
        apply(row.value(u"key"_s).toString(), row.value(u"value"_s).toString());
    }
    // Set even when the read failed, so the defaults count as loaded; the signal fires only the
    // first time.
    if (!m_loaded) {
        m_loaded = true;
        Q_EMIT loadedChanged();
    }
    co_return ok;
}

QCoro::Task<bool> UserSettingsStore::write(QString key, QString value)
{
    const Guard self(this);
    // Key and value are captured by copy, so the lambda owns its own strings wherever the
    // connection runs it.
    std::function<bool(Connection &)> store = [key, value](Connection &db) {
        db.execute(u"INSERT OR REPLACE INTO user_setting(key, value) VALUES (?, ?)"_s, {key, value});
        return true;
    };
    auto written = m_sql.userTransaction<bool>(u"storing a setting"_s, std::move(store));
    try {
        co_await std::move(written);
    } catch (const DbError &error) {
        qCWarning(lcLibrary).noquote() << u"storing the setting %1 failed: "_s.arg(key) + error.message();
        // A failed write publishes nothing: the property keeps its last value.
        co_return false;
    }
    // Applied only after storing, so a property only ever shows a stored value; a store destroyed
    // meanwhile still yields true.
    if (self) {
        apply(key, value);
    }
    co_return true;
}

QCoro::Task<bool> UserSettingsStore::writeResumeEnabled(bool enabled)
{
    return write(resumeKey, enabled ? on : off);
}

void UserSettingsStore::setDownloadLimitMb(int megabytes)
{
    // Negative limits are stored as "0", so -5 becomes no limit.
    runDetached(write(downloadLimitKey, QString::number(std::max(0, megabytes))),
                u"storing the downloads' space limit"_s, lcLibrary());
}

void UserSettingsStore::setRemoveListenedDownloads(bool enabled)
{
    runDetached(write(removeListenedKey, enabled ? on : off), u"storing whether listened downloads go"_s, lcLibrary());
}

QCoro::Task<bool> UserSettingsStore::writeTranscriptSearch(bool enabled)
{
    return write(transcriptSearchKey, enabled ? on : off);
}

QCoro::Task<bool> UserSettingsStore::writePlaybackSpeed(double speed)
{
    return write(speedKey, speedText(speed));
}

} // namespace halvane
