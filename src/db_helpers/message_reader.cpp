/*
 * Turns rows of the message table into Messages. Rows whose columns all hold their expected types
 * are read directly. Any other row is turned into a map and handed to Message::fromMap. Column
 * positions are found by name at the first row and reused for every later row, so all rows read by
 * one reader must share that row's layout. Years and places go through two SharedTexts caches, so
 * repeated values share one QString.
 */
#include "db_helpers/message_reader.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// Enough for the years and places of any catalogue; past it, texts are made
// one by one again rather than kept without bound.
constexpr qsizetype sharedTextsLimit = 4096;

QString fromUtf8(QByteArrayView utf8)
{
    return QString::fromUtf8(utf8.data(), utf8.size());
}

} // namespace

QString SharedTexts::text(QByteArrayView utf8)
{
    // fromRawData wraps the caller's bytes without copying them, so a lookup costs no allocation;
    // this key must not be stored, because the bytes belong to the row.
    const QByteArray key = QByteArray::fromRawData(utf8.data(), utf8.size());
    const auto found = m_texts.constFind(key);
    if (found != m_texts.cend()) {
        return found.value();
    }
    QString text = fromUtf8(utf8);
    // Past the limit the text is still returned, just not cached, so memory stays bounded and
    // repeated values fall back to one conversion each.
    if (m_texts.size() < sharedTextsLimit) {
        // toByteArray makes an owned copy, since the raw key above would point into row memory
        // that does not last.
        m_texts.insert(utf8.toByteArray(), text);
    }
    return text;
}

QString MessageReader::describe(const QVariantMap &row)
{
    const QVariant id = row.value(u"id"_s);
    const QVariant number = row.value(u"number"_s);
    QString text = u"catalogue row"_s;
    if (!id.isNull()) {
        text += u" id %1"_s.arg(id.toString());
    }
    // The number is shown only when it is text: id null with number "5" gives "catalogue row (5)",
    // while a numeric number adds nothing.
    if (number.typeId() == QMetaType::QString) {
        text += u" (%1)"_s.arg(number.toString());
    }
    return text;
}

void MessageReader::findColumns(const RowCursor &row)
{
    m_columns = Columns{row.column(u"id"), row.column(u"number"), row.column(u"title"),
                        row.column(u"year"), row.column(u"address"), row.column(u"url")};
}

bool MessageReader::isPlain(const RowCursor &row)
{
    // Positions are looked up once and then reused for every later row.
    if (!m_columns) {
        findColumns(row);
    }
    const Columns &c = *m_columns;
    // A column missing from the read (-1) sends every row down the map path, where the failure is
    // reported.
    if (c.id < 0 || c.number < 0 || c.title < 0 || c.year < 0 || c.address < 0 || c.url < 0) {
        return false;
    }
    using Type = RowCursor::Type;
    const Type id = row.type(c.id);
    const Type address = row.type(c.address);
    return (id == Type::Integer || id == Type::Null) && row.type(c.number) == Type::Text
           && row.type(c.title) == Type::Text && row.type(c.year) == Type::Text
           && (address == Type::Text || address == Type::Null) && row.type(c.url) == Type::Text;
}

std::optional<Message> MessageReader::read(const RowCursor &row, QStringList &leftOut)
{
    if (isPlain(row)) {
        const Columns &c = *m_columns;
        Message message;
        // A null id leaves message.id at its default.
        if (row.type(c.id) == RowCursor::Type::Integer) {
            message.id = row.integer(c.id);
        }
        message.number = fromUtf8(row.utf8(c.number));
        message.title = fromUtf8(row.utf8(c.title));
        // Only year and address go through the caches; number, title and url are converted anew
        // for each row.
        message.year = m_years.text(row.utf8(c.year));
        if (row.type(c.address) == RowCursor::Type::Text) {
            message.address = m_places.text(row.utf8(c.address));
        }
        message.url = fromUtf8(row.utf8(c.url));
        return message;
    }
    // Anything else goes the long way, for the same outcome and the same
    // reason when it fails.
    const QVariantMap map = row.toMap();
    try {
        return Message::fromMap(map);
    } catch (const std::invalid_argument &error) {
        leftOut.append(u"%1 is left out: %2"_s.arg(describe(map), QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}

void MessageReader::append(const RowCursor &row, MessageRows &into)
{
    // A row that fails adds only its line to leftOut, never a message.
    if (std::optional<Message> message = read(row, into.leftOut)) {
        into.messages.append(std::move(*message));
    }
}

} // namespace halvane
