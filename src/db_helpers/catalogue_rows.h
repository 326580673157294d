// The rows of a catalogue on their way into the message table, held as they
// will be bound: one small value per column, and every text of every row in
// one UTF-8 buffer. A catalogue of 100,000 messages is then a few large
// blocks, not a map per row: cheap to build, handed to the database thread
// whole, bound there without another conversion, and let go of at once.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringEncoder>
#include <QStringList>
#include <QStringView>
#include <QVariantMap>

#include <bit>

namespace halvane {

class CatalogueRows
{
public:
    // The columns of a row, in this order.
    enum Column { Id, Number, Title, Year, Address, Url, ColumnCount };
    // Their names in the message table, in the same order.
    static const QStringList &columnNames();

    enum class Kind : quint8 { Null, Integer, Real, Text };

    // Rows from maps of the six columns, each value taken as SqlManager binds
    // it (a missing column is null), but bytes as a text.
    static CatalogueRows fromMaps(const QList<QVariantMap> &maps);

    // Room for `rows` rows, and for `textBytes` bytes of their texts.
    void reserve(qsizetype rows, qsizetype textBytes = 0);

    // Starts the next row; its values follow, one per column from Id to Url.
    void beginRow();
    // Takes back the values of the row begun last, when it turns out that it
    // cannot be stored.
    void dropRow();
    void appendNull();
    void appendInteger(qint64 value);
    // A number as a JSON answer gives it: a whole one (below 9e15) as an
    // integer, so that 1965 is stored as "1965" and not "1965.0"; any other
    // as a real.
    void appendNumber(double value);
    // Stored as its UTF-8 bytes.
    void appendText(QStringView text);

    // The rows begun and completed.
    qsizetype size() const { return m_values.size() / ColumnCount; }
    bool isEmpty() const { return size() == 0; }
    Kind kind(qsizetype row, int column) const { return value(row, column).kind; }
    qint64 integer(qsizetype row, int column) const { return value(row, column).bits; }
    double real(qsizetype row, int column) const { return std::bit_cast<double>(value(row, column).bits); }
    // Valid while the rows are neither changed nor let go of.
    QByteArrayView text(qsizetype row, int column) const
    {
        const Value &text = value(row, column);
        return QByteArrayView(m_texts.constData() + text.bits, text.size);
    }

private:
    struct Value {
        Kind kind = Kind::Null;
        qint32 size = 0; // of a text, in bytes
        // An integer; a real's bits; where a text's bytes start in m_texts.
        qint64 bits = 0;
    };
    const Value &value(qsizetype row, int column) const { return m_values.at(row * ColumnCount + column); }
    void appendText(QByteArrayView utf8);

    QList<Value> m_values;
    QByteArray m_texts;
    // Where the row begun last starts.
    qsizetype m_rowValues = 0;
    qsizetype m_rowTexts = 0;
};

} // namespace halvane

Q_DECLARE_TYPEINFO(halvane::CatalogueRows, Q_RELOCATABLE_TYPE);
