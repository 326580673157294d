/*
 * Fetches the catalogue for the source named in the settings, turns each answer element into a
 * message-table row, and replaces the stored catalogue with the rows that fit. loadAndTell wraps
 * loadOnce with the running count, the failed flag and the signals. Each loadOnce takes a ticket
 * so that a newer load overtakes an older one before it stores. m_tableSource holds the source of
 * the stored rows, which decides between catalogueSwitched and switchFailed.
 */
#include "db_helpers/message_load.h"

#include "common/detached.h"
#include "common/logging.h"
#include "db_helpers/db_future.h"
#include "platform/content_server.h"
#include "store/catalogue_store.h"
#include "store/settings_store.h"

#include <QJsonObject>

#include <cmath>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

const QStringList textColumns{u"number"_s, u"title"_s, u"year"_s, u"address"_s, u"url"_s};
// The columns a Message cannot do without; only the address may be missing.
const QStringList requiredColumns{u"number"_s, u"title"_s, u"year"_s, u"url"_s};

// One element of the answer as a row of the message table, or the reason it
// cannot be one.
std::variant<QVariantMap, QString> toRow(const QJsonValue &element)
{
    if (!element.isObject()) {
        return u"it is not an object"_s;
    }
    const QJsonObject object = element.toObject();
    QVariantMap row;
    const QJsonValue id = object.value(u"id"_s);
    if (id.isDouble()) {
        const double number = id.toDouble();
        // Only whole numbers within ±9.0e15 are accepted: 42.0 becomes 42, while 3.5 or 1e16 cause
        // the element to be skipped.
        if (number != std::trunc(number) || std::abs(number) > 9.0e15) {
            return u"its id %1 is not an integer"_s.arg(number);
        }
        row.insert(u"id"_s, qint64(number));
    } else if (id.isNull() || id.isUndefined()) {
        row.insert(u"id"_s, QVariant());
    } else {
        return u"its id is not an integer"_s;
    }
    // Strings are kept and numbers stay numbers, while booleans become "true" or "false". A null
    // or absent address becomes empty, but the same in any required column rejects the element, as
    // does an array or object.
    for (const QString &column : textColumns) {
        const QJsonValue value = object.value(column);
        if (value.isString()) {
            row.insert(column, value.toString());
        } else if (value.isDouble()) {
            row.insert(column, value.toDouble()); // bound as the number's own text
        } else if (value.isBool()) {
            row.insert(column, value.toBool() ? u"true"_s : u"false"_s);
        } else if ((value.isNull() || value.isUndefined()) && requiredColumns.contains(column)) {
            return u"it has no %1"_s.arg(column);
        } else if (value.isNull() || value.isUndefined()) {
            row.insert(column, QVariant());
        } else {
            return u"its %1 is not a text"_s.arg(column);
        }
    }
    return row;
}

QString describe(const QJsonValue &element, int index)
{
    const QJsonValue number = element.toObject().value(u"number"_s);
    // Names the element by its index and adds its number only when that is a string, e.g. "element
    // 3 (A12)".
    return number.isString() ? u"element %1 (%2)"_s.arg(index).arg(number.toString()) : u"element %1"_s.arg(index);
}

} // namespace

QString MessageLoad::operationFor(const QString &source)
{
    // Only "128k" and "32ke" select their own lists; any other source, an empty one included,
    // reads the default list.
    if (source == u"128k"_s) {
        return u"Message.Message128.List"_s;
    }
    if (source == u"32ke"_s) {
        return u"Message.Messageen.List"_s;
    }
    return u"Message.Message.List"_s;
}

MessageLoad::MessageLoad(SettingsStore &settings, CatalogueStore &catalogue, ContentServer &server, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_catalogue(catalogue)
    , m_server(server)
{
}

void MessageLoad::retry()
{
    runDetached(load(), u"loading the catalogue"_s, lcCatalogue());
}

QCoro::Task<> MessageLoad::load()
{
    auto told = loadAndTell();
    co_await std::move(told);
}

QCoro::Task<MessageLoad::Outcome> MessageLoad::loadAndTell()
{
    ++m_running;
    Q_EMIT stateChanged();
    Outcome outcome = Outcome::Failed;
    std::exception_ptr error;
    try {
        auto once = loadOnce();
        outcome = co_await std::move(once);
    } catch (...) {
        error = std::current_exception();
    }
    const bool stored = outcome == Outcome::Stored;
    --m_running;
    // A load that a newer one overtook decides nothing.
    if (stored || m_running == 0) {
        m_failed = !stored;
    }
    Q_EMIT stateChanged();
    Q_EMIT finished(stored);
    if (error) {
        std::rethrow_exception(error);
    }
    co_return outcome;
}

QCoro::Task<MessageLoad::Outcome> MessageLoad::loadOnce()
{
    const quint64 ticket = ++m_latestLoad;

    auto sourceRead = m_settings.readSource();
    const QString source = co_await std::move(sourceRead);
    const QString operation = operationFor(source);
    // The first load adopts its own source as the table's, so it never counts as a switch.
    if (m_tableSource.isEmpty()) {
        m_tableSource = source;
    }
    // Ends a load that stored nothing; one for another source says so.
    auto failed = [&] {
        // Only the newest load reports a failed switch, and only when it asked for a source other
        // than the one the table holds.
        if (ticket == m_latestLoad && source != m_tableSource) {
            Q_EMIT switchFailed();
        }
        return Outcome::Failed;
    };

    QJsonValue data;
    try {
        data = co_await m_server.get(operation);
    } catch (const ContentError &error) {
        qCWarning(lcCatalogue).noquote() << u"loading the catalogue failed: "_s + error.message();
        co_return failed();
    }
    if (!data.isArray()) {
        qCWarning(lcCatalogue).noquote() << u"loading the catalogue failed: %1: data is not a list; the catalogue is kept"_s.arg(operation);
        co_return failed();
    }
    // Checked after the network wait, because another loadOnce may have raised m_latestLoad in the
    // meantime; the older answer is then dropped without being stored.
    if (ticket != m_latestLoad) {
        qCInfo(lcCatalogue).noquote() << (u"the catalogue answer of %1 is dropped: a newer load has started"_s.arg(operation));
        co_return Outcome::Overtaken;
    }

    const QJsonArray elements = data.toArray();
    QList<QVariantMap> rows;
    rows.reserve(elements.size());
    for (int i = 0; i < elements.size(); ++i) {
        auto row = toRow(elements.at(i));
        // Elements that fail toRow are logged and left out, so the stored catalogue holds only the
        // rows that converted.
        if (auto *reason = std::get_if<QString>(&row)) {
            qCInfo(lcCatalogue).noquote() << u"catalogue %1 is skipped: %2"_s.arg(describe(elements.at(i), i), *reason);
        } else {
            rows.append(std::get<QVariantMap>(std::move(row)));
        }
    }

    auto stored = m_catalogue.replaceAll(std::move(rows));
    try {
        co_await std::move(stored);
    } catch (const DbError &error) {
        qCWarning(lcCatalogue).noquote() << u"storing the catalogue failed: "_s + error.message() + u"; the previous catalogue is kept"_s;
        co_return failed();
    }
    // m_tableSource changes only after the rows are stored, so a failed store keeps both the old
    // catalogue and its source.
    if (source != m_tableSource) {
        m_tableSource = source;
        Q_EMIT catalogueSwitched();
    }
    co_return Outcome::Stored;
}

} // namespace halvane
