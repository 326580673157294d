#include "store/catalogue_store.h"

#include "common/guard.h"
#include "common/logging.h"

#include "db_helpers/message_reader.h"
#include "db_helpers/sql_manager.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <tuple>
#include <stdexcept>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

// Every read of messages gathers them on the database thread.
RowCollector<MessageRows> messageCollector()
{
    auto reader = std::make_shared<MessageReader>();
    return [reader](const RowCursor &row, MessageRows &into) { reader->append(row, into); };
}

// The texts of a one-column read, each as the value's toString() gives it;
// with `shared`, a repeated text is kept once.
RowCollector<QStringList> textCollector(bool shared)
{
    auto texts = shared ? std::make_shared<SharedTexts>() : nullptr;
    return [texts](const RowCursor &row, QStringList &into) {
        if (row.type(0) != RowCursor::Type::Text) {
            into.append(row.value(0).toString());
        } else if (texts) {
            into.append(texts->text(row.utf8(0)));
        } else {
            const QByteArrayView utf8 = row.utf8(0);
            into.append(QString::fromUtf8(utf8.data(), utf8.size()));
        }
    };
}

// From this many rows on, the answer a catalogue came in took tens of
// megabytes in small blocks once parsed (over a hundred for 100,000
// messages).
constexpr qsizetype largeCatalogue = 10000;

// The answer's blocks are free by now, but malloc gives memory back to the
// system only from the top of its heap: one small block still in use above
// them keeps them all resident (some 90 MB after 100,000 messages). Handing
// the free pages back costs some 20 ms then, on the database thread.
void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// The messages of a read; each row left out gets its console line.
QList<Message> kept(MessageRows rows)
{
    for (const QString &line : std::as_const(rows.leftOut)) {
        qCWarning(lcCatalogue).noquote() << line;
    }
    return std::move(rows.messages);
}

} // namespace

CatalogueStore::CatalogueStore(SqlManager &sql, QObject *parent)
    : QObject(parent)
    , m_sql(sql)
{
    connect(&sql, &SqlManager::catalogueFailureChanged, this, &CatalogueStore::unusableChanged);
}

bool CatalogueStore::isUnusable() const
{
    return !m_sql.catalogueFailure().isEmpty();
}

QList<Message> CatalogueStore::toMessages(const QList<QVariantMap> &rows)
{
    QList<Message> messages;
    messages.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        try {
            messages.append(Message::fromMap(row));
        } catch (const std::invalid_argument &error) {
            qCWarning(lcCatalogue).noquote()
                << u"%1 is left out: %2"_s.arg(MessageReader::describe(row), QString::fromUtf8(error.what()));
        }
    }
    return messages;
}

QCoro::Task<QList<Message>> CatalogueStore::all(QString order)
{
    auto query = m_sql.queryListState(order.isEmpty() ? u"DESC"_s : order, messageCollector());
    MessageRows rows = co_await std::move(query);
    co_return kept(std::move(rows));
}

QCoro::Task<QStringList> CatalogueStore::listenedNumbers()
{
    auto query = m_sql.queryListColumns(listenedTable, {numberColumn}, textCollector(false));
    QStringList numbers = co_await std::move(query);
    co_return numbers;
}

QCoro::Task<QList<Message>> CatalogueStore::byListened(bool listened)
{
    auto numbersQuery = listenedNumbers();
    const QStringList listenedList = co_await std::move(numbersQuery);
    const QVariantList numbers = asList(listenedList);
    auto query = listened ? m_sql.queryListParams(numbers, messageCollector())
                          : m_sql.queryListParamsNot(numbers, messageCollector());
    MessageRows rows = co_await std::move(query);
    co_return kept(std::move(rows));
}

QCoro::Task<QStringList> CatalogueStore::years()
{
    auto query = m_sql.queryListColumns(messageTable, {u"year"_s}, textCollector(true));
    QStringList years = co_await std::move(query);
    co_return years;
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
    auto query = m_sql.queryByParams(messageTable, u"year"_s, year, messageCollector());
    MessageRows rows = co_await std::move(query);
    co_return kept(std::move(rows));
}

QCoro::Task<QList<Message>> CatalogueStore::byYearListened(QString year, bool listened)
{
    auto numbersQuery = listenedNumbers();
    const QStringList listenedList = co_await std::move(numbersQuery);
    const QVariantList numbers = asList(listenedList);
    auto query = listened ? m_sql.queryYearListenList(year, numbers, messageCollector())
                          : m_sql.queryYearNotListenList(year, numbers, messageCollector());
    MessageRows rows = co_await std::move(query);
    co_return kept(std::move(rows));
}

QCoro::Task<QList<Message>> CatalogueStore::withoutYear()
{
    auto query = m_sql.queryNoYear(messageCollector());
    MessageRows rows = co_await std::move(query);
    co_return kept(std::move(rows));
}

QCoro::Task<QList<Message>> CatalogueStore::withoutYearListened(bool listened)
{
    auto numbersQuery = listenedNumbers();
    const QStringList listenedList = co_await std::move(numbersQuery);
    auto query = m_sql.queryNoYearList(asList(listenedList), listened, messageCollector());
    MessageRows rows = co_await std::move(query);
    co_return kept(std::move(rows));
}

QCoro::Task<QList<Message>> CatalogueStore::byNumbers(QStringList numbers)
{
    auto query = m_sql.queryListParams(asList(numbers), messageCollector());
    MessageRows rows = co_await std::move(query);
    co_return kept(std::move(rows));
}

QCoro::Task<QSet<QString>> CatalogueStore::presentNumbers(QStringList numbers)
{
    RowCollector<QSet<QString>> collect = [](const RowCursor &row, QSet<QString> &into) {
        const int column = row.column(numberColumn);
        if (column >= 0 && row.type(column) != RowCursor::Type::Null) {
            into.insert(row.value(column).toString());
        }
    };
    auto query = m_sql.queryListParams(asList(numbers), std::move(collect));
    QSet<QString> present = co_await std::move(query);
    co_return present;
}
// When the database was read: the changes made through our connection, the
// data version (which moves with every commit of another connection) and the
// schema version.
using DatabaseState = std::tuple<qint64, qint64, qint64>;

// The catalogue as the search reads it: every message by descending id with
// its "number title address" text in lower case, and the database's state
// when it was read.
struct CatalogueStore::SearchCopy {
    DatabaseState changes{-1, -1, -1};
    QList<Message> messages;
    QStringList lowered;
    QStringList leftOut;
};

QCoro::Task<QList<Message>> CatalogueStore::search(QString text)
{
    if (text.isEmpty()) {
        co_return QList<Message>{};
    }
    const Guard self(this);
    // Read again only when the database changed since the copy was read (a
    // read that finds it unchanged costs two pragmas).
    const DatabaseState had = m_searchCopy ? m_searchCopy->changes : DatabaseState{-1, -1, -1};
    std::function<std::shared_ptr<const SearchCopy>(Connection &)> refresh =
        [had](Connection &db) -> std::shared_ptr<const SearchCopy> {
        const auto pragma = [&db](const QString &name) {
            return db.query(u"PRAGMA "_s + name).value(0).value(name).toLongLong();
        };
        const DatabaseState changes{db.totalChanges(), pragma(u"data_version"_s), pragma(u"schema_version"_s)};
        if (changes == had) {
            return nullptr;
        }
        auto copy = std::make_shared<SearchCopy>();
        copy->changes = changes;
        MessageReader reader;
        db.read(u"SELECT * FROM message ORDER BY id DESC"_s, {}, [&](const RowCursor &row) {
            if (std::optional<Message> message = reader.read(row, copy->leftOut)) {
                copy->lowered.append((message->number + u' ' + message->title + u' '
                                      + message->address.value_or(u"null"_s)).toLower());
                copy->messages.append(std::move(*message));
            }
        });
        return copy;
    };
    auto read = m_sql.read<std::shared_ptr<const SearchCopy>>(u"queryListState"_s, std::move(refresh));
    std::shared_ptr<const SearchCopy> fresh = co_await std::move(read);
    std::shared_ptr<const SearchCopy> copy;
    if (fresh) {
        copy = fresh;
        if (self) {
            self->m_searchCopy = fresh;
        }
    } else if (self) {
        copy = self->m_searchCopy;
    }
    if (!copy) {
        co_return QList<Message>{};
    }
    for (const QString &line : std::as_const(copy->leftOut)) {
        qCWarning(lcCatalogue).noquote() << line;
    }
    const QString needle = text.toLower();
    QList<Message> found;
    const qsizetype count = copy->messages.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (copy->lowered[i].contains(needle)) {
            found.append(copy->messages[i]);
        }
    }
    co_return found;
}

QCoro::Task<qint64> CatalogueStore::count()
{
    auto query = m_sql.queryCount(messageTable);
    co_return co_await std::move(query);
}

QCoro::Task<> CatalogueStore::replaceAll(CatalogueRows rows)
{
    // Built outside the co_await expression: GCC 12 destroys temporaries
    // with captured state twice when they live inside one.
    std::function<qint64(Connection &)> replace = [rows = std::move(rows)](Connection &db) mutable {
        // Stored or not, the rows are not needed any more once this ends;
        // the answer they were made from is gone already.
        const auto release = qScopeGuard([&rows] {
            const bool large = rows.size() >= largeCatalogue;
            rows = CatalogueRows();
            if (large) {
                giveBackFreedMemory();
            }
        });
        db.execute(SqlManager::deleteAllStatement(messageTable));
        // insertByMap's statement, prepared once, each row bound to it.
        Connection::Prepared insert =
            db.prepareWrite(SqlManager::insertByMapStatement(messageTable, CatalogueRows::columnNames()));
        const qsizetype count = rows.size();
        for (qsizetype row = 0; row < count; ++row) {
            for (int column = 0; column < CatalogueRows::ColumnCount; ++column) {
                const int index = column + 1;
                switch (rows.kind(row, column)) {
                case CatalogueRows::Kind::Null:
                    insert.bindNull(index);
                    break;
                case CatalogueRows::Kind::Integer:
                    insert.bindInteger(index, rows.integer(row, column));
                    break;
                case CatalogueRows::Kind::Real:
                    insert.bindReal(index, rows.real(row, column));
                    break;
                case CatalogueRows::Kind::Text:
                    insert.bindText(index, rows.text(row, column));
                    break;
                }
            }
            insert.step();
        }
        return qint64(count);
    };
    auto stored = m_sql.transaction<qint64>(u"replacing the catalogue"_s, std::move(replace));
    // Stored or not, what was made from the catalogue before is out of date.
    const auto countEnd = qScopeGuard([self = Guard(this)] {
        if (self) {
            ++self->m_revision;
        }
    });
    co_await std::move(stored);
}

QCoro::Task<> CatalogueStore::replaceAll(const QList<QVariantMap> &rows)
{
    return replaceAll(CatalogueRows::fromMaps(rows));
}

} // namespace halvane
