/*
 * Converts between a message-table row held as a QVariantMap and a Message, checking each field's
 * runtime type and throwing std::invalid_argument that names the field when a row does not fit.
 */
#include "db_helpers/message.h"

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

bool isInteger(const QVariant &value)
{
    // Every signed and unsigned integer width counts, so an id held as int or as qint64 is
    // accepted alike; a double is refused.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

QString requiredText(const QVariantMap &row, const QString &field)
{
    const QVariant value = row.value(field);
    // A value typed as text is never treated as missing, even when empty; only a null value of
    // another type reports the field as missing.
    if (value.isNull() && !isText(value)) {
        throw std::invalid_argument(u"message field \"%1\" is missing"_s.arg(field).toStdString());
    }
    if (!isText(value)) {
        throw std::invalid_argument(
            u"message field \"%1\" is not a text (%2)"_s.arg(field, QString::fromLatin1(value.typeName())).toStdString());
    }
    return value.toString();
}

} // namespace

Message Message::fromMap(const QVariantMap &row)
{
    Message message;
    const QVariant id = row.value(u"id"_s);
    if (isInteger(id)) {
        message.id = id.toLongLong();
    } else if (!id.isNull()) {
        throw std::invalid_argument("message field \"id\" is not an integer");
    }
    message.number = requiredText(row, u"number"_s);
    message.title = requiredText(row, u"title"_s);
    // A message without a year is listed under the unknown year.
    const QVariant year = row.value(u"year"_s);
    // Uses the same nullness test as requiredText: a null non-text year becomes an empty string,
    // while a year of any other non-text type still throws.
    message.year = year.isNull() && !isText(year) ? QString() : requiredText(row, u"year"_s);
    const QVariant address = row.value(u"address"_s);
    if (isText(address)) {
        message.address = address.toString();
    } else if (!address.isNull()) {
        throw std::invalid_argument("message field \"address\" is not a text");
    }
    message.url = requiredText(row, u"url"_s);
    return message;
}

QVariantMap Message::toMap() const
{
    return {
        {u"id"_s, id ? QVariant::fromValue(*id) : QVariant()},
        {u"number"_s, number},
        {u"title"_s, title},
        {u"address"_s, address ? QVariant(*address) : QVariant()},
        {u"url"_s, url},
    };
}

} // namespace halvane
