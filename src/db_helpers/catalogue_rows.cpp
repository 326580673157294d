/*
 * Fills CatalogueRows column by column: each value goes into one flat list of small Value records,
 * six per row, and each text is appended as UTF-8 to one shared buffer that its Value points into
 * by offset and length. beginRow marks where a row starts, so dropRow can take back a half-built
 * row without touching earlier ones. fromMaps turns QVariant maps into rows by the same type rules
 * that Connection::bind applies, except that byte arrays become texts instead of blobs.
 */
#include "db_helpers/catalogue_rows.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace halvane {

const QStringList &CatalogueRows::columnNames()
{
    // The order must match the Column enum, because fromMaps walks these names to fill a row from
    // Id to Url.
    static const QStringList names{u"id"_s, u"number"_s, u"title"_s, u"year"_s, u"address"_s, u"url"_s};
    return names;
}

void CatalogueRows::reserve(qsizetype rows, qsizetype textBytes)
{
    // Values take ColumnCount slots per row. The text buffer is reserved only when a byte count is
    // given, since the default of 0 means it is unknown.
    m_values.reserve(rows * ColumnCount);
    if (textBytes > 0) {
        m_texts.reserve(textBytes);
    }
}

void CatalogueRows::beginRow()
{
    // Every row begun earlier must be complete, with exactly ColumnCount values, or the row
    // arithmetic in value() and size() would shift.
    Q_ASSERT(m_values.size() % ColumnCount == 0);
    m_rowValues = m_values.size();
    m_rowTexts = m_texts.size();
}

void CatalogueRows::dropRow()
{
    // Only values and bytes added since the last beginRow go. Before any beginRow both marks are
    // 0, so this would empty everything.
    m_values.resize(m_rowValues);
    m_texts.truncate(m_rowTexts);
}

void CatalogueRows::appendNull()
{
    m_values.append(Value{});
}

void CatalogueRows::appendInteger(qint64 value)
{
    m_values.append(Value{Kind::Integer, 0, value});
}

void CatalogueRows::appendNumber(double value)
{
    // Only finite, whole values below 9e15 in magnitude become integers, so qint64(value) cannot
    // overflow. For example, 1965.0 becomes Integer 1965, while 19.5, NaN, infinities and 1e16 are
    // kept as Real, with their bits copied for real() to read back.
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9.0e15) {
        appendInteger(qint64(value));
    } else {
        m_values.append(Value{Kind::Real, 0, std::bit_cast<qint64>(value)});
    }
}

void CatalogueRows::appendText(QStringView text)
{
    // Encoded straight into the buffer: no text of its own per value.
    const qsizetype start = m_texts.size();
    // The buffer is first grown to the encoder's worst-case size for the text, then cut back to
    // where the encoding actually ended. Stateless means no state is carried from one text to the
    // next.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    m_texts.resize(start + encoder.requiredSpace(text.size()));
    char *const end = encoder.appendToBuffer(m_texts.data() + start, text);
    m_texts.truncate(end - m_texts.constData());
    // The length stored is the number of bytes written, not the number of UTF-16 units: for
    // example, "é" is one unit but two bytes.
    m_values.append(Value{Kind::Text, qint32(m_texts.size() - start), start});
}

void CatalogueRows::appendText(QByteArrayView utf8)
{
    const qsizetype start = m_texts.size();
    // The bytes are copied as they are, with no check that they are valid UTF-8.
    m_texts.append(utf8);
    m_values.append(Value{Kind::Text, qint32(utf8.size()), start});
}

CatalogueRows CatalogueRows::fromMaps(const QList<QVariantMap> &maps)
{
    CatalogueRows rows;
    // Only rows are reserved here, because the total text size is not known in advance.
    rows.reserve(maps.size());
    for (const QVariantMap &map : maps) {
        rows.beginRow();
        // A column missing from the map gives an invalid QVariant (UnknownType), which is stored
        // as null.
        for (const QString &column : columnNames()) {
            const QVariant value = map.value(column);
            switch (value.typeId()) {
            case QMetaType::UnknownType:
            case QMetaType::Nullptr:
                rows.appendNull();
                break;
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                rows.appendInteger(value.toLongLong());
                break;
            case QMetaType::ULong:
            case QMetaType::ULongLong:
                // Unsigned values above the qint64 maximum go through appendNumber as doubles;
                // being at least 9e15, they end up as Real.
                if (value.toULongLong() <= quint64(std::numeric_limits<qint64>::max())) {
                    rows.appendInteger(value.toLongLong());
                } else {
                    rows.appendNumber(value.toDouble());
                }
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rows.appendNumber(value.toDouble());
                break;
            case QMetaType::QByteArray:
                // Bytes are stored as text here, where Connection::bind would bind them as a blob.
                rows.appendText(QByteArrayView(value.toByteArray()));
                break;
            default:
                // A null value of another type (for example a null QDateTime) becomes null, but a
                // null QString is stored as an empty text. Every other value is stored as its
                // toString() text.
                if (value.isNull() && value.typeId() != QMetaType::QString) {
                    rows.appendNull();
                } else {
                    rows.appendText(value.toString());
                }
                break;
            }
        }
    }
    return rows;
}

} // namespace halvane
