#include "store/catalogue_store.h"

#include "common/logging.h"

#include "db_helpers/sql_manager.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

const QString messageTable = u"message"_s;
const QString listenedTable = u"listened"_s;
const QString numberColumn = u"number"_s;

QVariantList asList(const QStringList &texts)
{
    QVariantList list;
    list.reserve(texts.size());
    for (const QString &text : texts) {
        list.append(text);
    }
    return list;
}

QString describe(const QVariantMap &row)
{
    const QVariant id = row.value(u"id"_s);
    const QVariant number = row.value(numberColumn);
    QString text = u"catalogue row"_s;
    if (!id.isNull()) {
        text += u" id %1"_s.arg(id.toString());
    }
    if (number.typeId() == QMetaType::QString) {
        text += u" (%1)"_s.arg(number.toString());
    }
    return text;
}

} // namespace

CatalogueStore::CatalogueStore(SqlManager &sql, QObject *parent)
    : QObject(parent)
    , m_sql(sql)
{
}

QList<Message> CatalogueStore::toMessages(const QList<QVariantMap> &rows)
{
    QList<Message> messages;
    messages.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        try {
            messages.append(Message::fromMap(row));
        } catch (const std::invalid_argument &error) {
            qCWarning(lcCatalogue).noquote() << u"%1 is left out: %2"_s.arg(describe(row), QString::fromUtf8(error.what()));
        }
    }
    return messages;
}

QCoro::Task<QList<Message>> CatalogueStore::all(QString order)
{
    auto query = m_sql.queryListState(order.isEmpty() ? u"DESC"_s : order);
    const Rows rows = co_await std::move(query);
    co_return toMessages(rows);
}

QCoro::Task<QStringList> CatalogueStore::listenedNumbers()
{
    auto query = m_sql.queryListColumns(listenedTable, {numberColumn});
    const Rows rows = co_await std::move(query);
    co_return columnTexts(rows, numberColumn);
}

QCoro::Task<QList<Message>> CatalogueStore::byListened(bool listened)
{
    auto numbersQuery = listenedNumbers();
    const QStringList listenedList = co_await std::move(numbersQuery);
    const QVariantList numbers = asList(listenedList);
    auto query = listened ? m_sql.queryListParams(numbers) : m_sql.queryListParamsNot(numbers);
    const Rows rows = co_await std::move(query);
    co_return toMessages(rows);
}

QCoro::Task<QStringList> CatalogueStore::years()
{
    auto query = m_sql.queryListColumns(messageTable, {u"year"_s});
    const Rows rows = co_await std::move(query);
    co_return columnTexts(rows, u"year"_s);
}

QStringList CatalogueStore::distinctYears(QStringList years)
{
    years.removeDuplicates();
    // QString's operator< compares UTF-16 code units.
    std::sort(years.begin(), years.end(), std::greater<QString>());
    return years;
}

QCoro::Task<QList<Message>> CatalogueStore::byYear(QString year)
{
    auto query = m_sql.queryByParams(messageTable, u"year"_s, year);
    const Rows rows = co_await std::move(query);
    co_return toMessages(rows);
}

QCoro::Task<QList<Message>> CatalogueStore::byYearListened(QString year, bool listened)
{
    auto numbersQuery = listenedNumbers();
    const QStringList listenedList = co_await std::move(numbersQuery);
    const QVariantList numbers = asList(listenedList);
    auto query = listened ? m_sql.queryYearListenList(year, numbers) : m_sql.queryYearNotListenList(year, numbers);
    const Rows rows = co_await std::move(query);
    co_return toMessages(rows);
}

QCoro::Task<QList<Message>> CatalogueStore::byNumbers(QStringList numbers)
{
    auto query = m_sql.queryListParams(asList(numbers));
    const Rows rows = co_await std::move(query);
    co_return toMessages(rows);
}

QCoro::Task<QList<Message>> CatalogueStore::search(QString text)
{
    if (text.isEmpty()) {
        co_return QList<Message>{};
    }
    auto query = m_sql.queryListState(u"DESC"_s);
    const Rows rows = co_await std::move(query);
    const QString needle = text.toLower();
    QList<Message> found;
    for (const Message &message : toMessages(rows)) {
        const QString haystack = message.number + u' ' + message.title + u' ' + message.address.value_or(u"null"_s);
        if (haystack.toLower().contains(needle)) {
            found.append(message);
        }
    }
    co_return found;
}

QCoro::Task<qint64> CatalogueStore::count()
{
    auto query = m_sql.queryCount(messageTable);
    co_return co_await std::move(query);
}

QCoro::Task<> CatalogueStore::replaceAll(QList<QVariantMap> rows)
{
    // Built outside the co_await expression: GCC 12 destroys temporaries
    // with captured state twice when they live inside one.
    std::function<qint64(Connection &)> replace = [rows = std::move(rows)](Connection &db) {
        db.execute(u"DELETE FROM message"_s);
        const QString insert =
            u"INSERT OR REPLACE INTO message (id,number,title,year,address,url) VALUES (?,?,?,?,?,?)"_s;
        for (const QVariantMap &row : rows) {
            db.execute(insert, {row.value(u"id"_s), row.value(u"number"_s), row.value(u"title"_s),
                                row.value(u"year"_s), row.value(u"address"_s), row.value(u"url"_s)});
        }
        return qint64(rows.size());
    };
    auto stored = m_sql.transaction<qint64>(u"replacing the catalogue"_s, std::move(replace));
    co_await std::move(stored);
}

} // namespace halvane
