// One catalogue entry.
#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace halvane {

struct Message {
    std::optional<qint64> id;
    QString number;
    QString title;
    QString year;
    std::optional<QString> address;
    QString url;

    // Builds a Message from a row of the message table. number, title and
    // url must be texts, id an integer or null, year and address a text or
    // null (no year is an empty one); anything else throws
    // std::invalid_argument.
    static Message fromMap(const QVariantMap &row);
    // id, number, title, address and url.
    QVariantMap toMap() const;

    bool operator==(const Message &) const = default;
};

} // namespace halvane

// Its members may be moved in memory as bytes: long lists of messages grow
// without moving each one.
Q_DECLARE_TYPEINFO(halvane::Message, Q_RELOCATABLE_TYPE);
