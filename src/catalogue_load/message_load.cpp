#include "catalogue_load/message_load.h"

#include "common/detached.h"
#include "common/logging.h"
#include "common/whole_characters.h"
#include "db_helpers/catalogue_rows.h"
#include "db_helpers/db_future.h"
#include "platform/content_server.h"
#include "platform/whole_file.h"
#include "store/catalogue_store.h"
#include "store/settings_store.h"

#include <QFile>
#include <QJsonObject>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

using Field = MessageLoad::Field;

struct TextColumn {
    QLatin1StringView name;
    // A Message cannot do without it; only the address may be missing.
    bool required;
    Field field;
    // A longer text leaves the element out instead of being cut.
    bool whole;
};
// In the order of the row's columns after the id.
constexpr TextColumn textColumns[] = {
    {"number"_L1, true, Field::Number, true},
    {"title"_L1, true, Field::Title, false},
    {"year"_L1, true, Field::Year, false},
    {"address"_L1, false, Field::Address, false},
    {"url"_L1, true, Field::Url, true},
};
constexpr int fieldCount = int(std::size(textColumns));

// The texts of a load that were too long: cut (title, year, address) or
// whose element was left out (number, url), counted by column.
struct TooLong {
    int count[fieldCount] = {};

    bool any() const
    {
        return std::any_of(std::begin(count), std::end(count), [](int n) { return n > 0; });
    }
    // One line for the whole load.
    QString describe() const
    {
        static const QLatin1StringView plurals[fieldCount] = {"numbers"_L1, "titles"_L1, "years"_L1,
                                                               "addresses"_L1, "urls"_L1};
        QStringList parts;
        for (int i = 0; i < fieldCount; ++i) {
            if (count[i] == 0) {
                continue;
            }
            const TextColumn &column = textColumns[i];
            const qsizetype limit = MessageLoad::maxFieldLength(column.field);
            const QString name = count[i] == 1 ? QString(column.name) : QString(plurals[i]);
            parts.append(column.whole
                             ? u"%1 %2 longer than %3 characters (%4 left out)"_s.arg(count[i]).arg(name).arg(limit).arg(
                                   count[i] == 1 ? u"its element"_s : u"their elements"_s)
                             : u"%1 %2 cut to %3 characters"_s.arg(count[i]).arg(name).arg(limit));
        }
        return u"catalogue texts too long: "_s + parts.join(u", "_s);
    }
};

// Appends the row of the message table that one element of the answer makes
// to `rows`; for an element that cannot make one, appends nothing and gives
// the reason. Texts too long are counted in `tooLong`: cut, or the element
// left out without a reason (the load's one line tells).
std::optional<QString> appendRow(CatalogueRows &rows, const QJsonValue &element, TooLong &tooLong)
{
    if (!element.isObject()) {
        return u"it is not an object"_s;
    }
    const QJsonObject object = element.toObject();
    rows.beginRow();
    auto skipped = [&rows](QString reason) {
        rows.dropRow();
        return std::optional<QString>(std::move(reason));
    };
    const QJsonValue id = object.value("id"_L1);
    if (id.isDouble()) {
        const double number = id.toDouble();
        if (number != std::trunc(number) || std::abs(number) > 9.0e15) {
            return skipped(u"its id %1 is not an integer"_s.arg(number));
        }
        rows.appendInteger(qint64(number));
    } else if (id.isNull() || id.isUndefined()) {
        rows.appendNull();
    } else {
        return skipped(u"its id is not an integer"_s);
    }
    for (int i = 0; i < fieldCount; ++i) {
        const TextColumn &column = textColumns[i];
        const QJsonValue value = object.value(column.name);
        switch (value.type()) {
        case QJsonValue::String: {
            const QString text = value.toString();
            const qsizetype limit = MessageLoad::maxFieldLength(column.field);
            if (text.size() > limit) {
                ++tooLong.count[i];
                if (column.whole) {
                    rows.dropRow();
                    return std::optional<QString>();
                }
            }
            rows.appendText(wholeCharactersPrefix(text, limit));
            break;
        }
        case QJsonValue::Double:
            rows.appendNumber(value.toDouble()); // stored as the number's own text
            break;
        case QJsonValue::Bool:
            rows.appendText(value.toBool() ? u"true" : u"false");
            break;
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            if (column.required) {
                return skipped(u"it has no %1"_s.arg(column.name));
            }
            rows.appendNull();
            break;
        default:
            return skipped(u"its %1 is not a text"_s.arg(column.name));
        }
    }
    return std::nullopt;
}

QString describe(const QJsonValue &element, int index)
{
    const QJsonValue number = element.toObject().value(u"number"_s);
    const QString text = number.toString();
    const qsizetype limit = MessageLoad::maxFieldLength(Field::Number);
    return !number.isString()    ? u"element %1"_s.arg(index)
           : text.size() > limit ? u"element %1 (%2…)"_s.arg(index).arg(wholeCharactersPrefix(text, limit))
                                 : u"element %1 (%2)"_s.arg(index).arg(text);
}

} // namespace

QString MessageLoad::operationFor(const QString &source)
{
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
    const bool stored = outcome == Outcome::Stored || outcome == Outcome::Unchanged;
    if (std::exchange(m_refreshFailed, false) && !stored) {
        // Said once to the listener while the lists show the catalogue kept
        // from before; an empty list says it in its own place.
        auto counted = storedRows();
        if (co_await std::move(counted) > 0) {
            Q_EMIT refreshFailed();
        }
    }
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

QCoro::Task<qint64> MessageLoad::storedRows()
{
    // A table that cannot be counted holds nothing this load can rely on.
    try {
        auto counted = m_catalogue.count();
        co_return co_await std::move(counted);
    } catch (const DbError &) {
        co_return 0;
    }
}

QCoro::Task<MessageLoad::Outcome> MessageLoad::loadOnce()
{
    const quint64 ticket = ++m_latestLoad;

    auto sourceRead = m_settings.readSource();
    const QString source = co_await std::move(sourceRead);
    const QString operation = operationFor(source);
    if (m_tableSource.isEmpty()) {
        m_tableSource = source;
    }
    // Ends a load that stored nothing; one for another source says so.
    auto failed = [&] {
        if (ticket == m_latestLoad && source != m_tableSource) {
            Q_EMIT switchFailed();
        } else if (ticket == m_latestLoad) {
            m_refreshFailed = true;
        }
        return Outcome::Failed;
    };

    QJsonValue data;
    QString entityTag;
    try {
        const QString kept = keptEntityTag(operation);
        auto request = m_server.getRevalidated(operation, kept);
        ContentServer::Revalidated answer = co_await std::move(request);
        if (answer.unchanged) {
            // The tag stands for rows that the table should hold; should
            // they be gone (the catalogue file was made anew), ask whole.
            auto counted = storedRows();
            if (co_await std::move(counted) > 0) {
                if (ticket != m_latestLoad) {
                    co_return Outcome::Overtaken;
                }
                if (source != m_tableSource) {
                    m_tableSource = source;
                    Q_EMIT catalogueSwitched();
                }
                co_return Outcome::Unchanged;
            }
            auto whole = m_server.getRevalidated(operation, QString());
            answer = co_await std::move(whole);
        }
        data = answer.data;
        entityTag = answer.entityTag;
    } catch (const ContentError &error) {
        qCWarning(lcCatalogue).noquote() << u"loading the catalogue failed: "_s + error.message();
        co_return failed();
    }
    if (!data.isArray()) {
        qCWarning(lcCatalogue).noquote() << u"loading the catalogue failed: %1: data is not a list; the catalogue is kept"_s.arg(operation);
        co_return failed();
    }
    if (ticket != m_latestLoad) {
        qCInfo(lcCatalogue).noquote() << (u"the catalogue answer of %1 is dropped: a newer load has started"_s.arg(operation));
        co_return Outcome::Overtaken;
    }

    // The rows are made straight from the answer, which is let go of as soon
    // as they are; the database thread lets go of them once they are stored.
    CatalogueRows rows;
    {
        const QJsonArray elements = data.toArray();
        data = QJsonValue();
        rows.reserve(elements.size());
        TooLong tooLong;
        for (qsizetype i = 0; i < elements.size(); ++i) {
            const QJsonValue element = elements.at(i);
            if (const std::optional<QString> reason = appendRow(rows, element, tooLong)) {
                qCInfo(lcCatalogue).noquote() << u"catalogue %1 is skipped: %2"_s.arg(describe(element, int(i)), *reason);
            }
        }
        if (tooLong.any()) {
            qCInfo(lcCatalogue).noquote() << tooLong.describe();
        }
    }

    // The kept tag always names what the table holds: none while it changes.
    keepEntityTag(operation, QString());
    auto stored = m_catalogue.replaceAll(std::move(rows));
    try {
        co_await std::move(stored);
    } catch (const DbError &error) {
        qCWarning(lcCatalogue).noquote() << u"storing the catalogue failed: "_s + error.message() + u"; the previous catalogue is kept"_s;
        co_return failed();
    }
    keepEntityTag(operation, entityTag);
    if (source != m_tableSource) {
        m_tableSource = source;
        Q_EMIT catalogueSwitched();
    }
    co_return Outcome::Stored;
}

QString MessageLoad::keptEntityTag(const QString &operation) const
{
    if (m_entityTagFile.isEmpty()) {
        return {};
    }
    QFile file(m_entityTagFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // "<operation>\n<tag>\n"
    const QList<QByteArray> lines = file.read(4096).split('\n');
    if (lines.size() < 2 || QString::fromUtf8(lines.at(0)) != operation) {
        return {};
    }
    return QString::fromLatin1(lines.at(1).trimmed());
}

void MessageLoad::keepEntityTag(const QString &operation, const QString &tag)
{
    if (m_entityTagFile.isEmpty()) {
        return;
    }
    // A tag is a short quoted text; anything else is not kept.
    const bool usable = tag.size() <= 256
        && std::all_of(tag.cbegin(), tag.cend(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
    if (tag.isEmpty() || !usable) {
        if (QFile::exists(m_entityTagFile) && !QFile::remove(m_entityTagFile)) {
            qCWarning(lcCatalogue).noquote() << u"cannot remove %1; the next load asks for the whole catalogue"_s.arg(m_entityTagFile);
        }
        return;
    }
    QString error;
    if (!platform::writeWholeFile(m_entityTagFile, operation.toUtf8() + '\n' + tag.toLatin1() + '\n', &error)) {
        qCWarning(lcCatalogue).noquote() << error;
    }
}

} // namespace halvane
