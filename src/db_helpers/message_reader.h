// Messages read straight from the rows of the message table, on the database
// thread: no map is built per row, and the few texts that many messages
// share (years, places) are kept once.
#pragma once

#include "db_helpers/connection.h"
#include "db_helpers/message.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>

namespace halvane {

struct MessageRows {
    QList<Message> messages;
    // A line for each row that could not make a Message ("catalogue row id 2
    // (47-0202) is left out: …"); such rows are not among the messages.
    QStringList leftOut;
};

// Texts read many times over, each kept once: a repeated value costs neither
// a conversion nor memory of its own.
class SharedTexts
{
public:
    // The text of `utf8`, as QString::fromUtf8 makes it.
    QString text(QByteArrayView utf8);

private:
    QHash<QByteArray, QString> m_texts;
};

// Reads the rows of one read of the message table (any columns, any order:
// they are found by name at the first row).
class MessageReader
{
public:
    // The Message that `row` makes, exactly as Message::fromMap makes it from
    // the row's map; for a row that cannot make one, nothing, and a line in
    // `leftOut`.
    std::optional<Message> read(const RowCursor &row, QStringList &leftOut);
    // Appends what read() gives to `into`.
    void append(const RowCursor &row, MessageRows &into);

    // Whether `row` holds every field with its expected type (texts; an id
    // and an address also null): such a row makes a Message, and its texts
    // can be read one by one.
    bool isPlain(const RowCursor &row);
    // The columns of the fields, once isPlain() or read() has seen a row.
    struct Columns {
        int id = -1;
        int number = -1;
        int title = -1;
        int year = -1;
        int address = -1;
        int url = -1;
    };
    const Columns &columns() const { return *m_columns; }

    // "catalogue row id 2 (47-0202)": the row, for the line that says it is
    // left out.
    static QString describe(const QVariantMap &row);

private:
    void findColumns(const RowCursor &row);

    std::optional<Columns> m_columns;
    SharedTexts m_years;
    SharedTexts m_places;
};

} // namespace halvane
