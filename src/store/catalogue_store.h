// CatalogueStore: the catalogue as Message records.
//
// Each read issues the query (or the two queries, for the listened filters)
// that the screens' loads use, in that order, and turns the rows into
// Messages as the database thread reads them (no map per row; the search
// tests each row there too and builds only the messages it keeps). A row that
// cannot make a Message is left out, with one console line, and the others
// are returned.
#pragma once

#include "db_helpers/catalogue_rows.h"
#include "db_helpers/message.h"

#include <QCoroTask>

#include <memory>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

namespace halvane {

class SqlManager;

class CatalogueStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a shared store, reached through Services")
    // The catalogue's database could not be opened (damaged, not ours, or of
    // another version; the file is left as it is): every read fails.
    Q_PROPERTY(bool unusable READ isUnusable NOTIFY unusableChanged)
public:
    explicit CatalogueStore(SqlManager &sql, QObject *parent = nullptr);

    bool isUnusable() const;

    // Every read throws DbError when a query fails.
    // Every message by id: "ASC" ascending, "DESC" or empty descending.
    QCoro::Task<QList<Message>> all(QString order = QString());
    // The listened (true) or unlistened (false) messages, by ascending id.
    QCoro::Task<QList<Message>> byListened(bool listened);
    // The year of every message, in the table's order (repeats included).
    QCoro::Task<QStringList> years();
    // Each year once (its first occurrence kept), sorted as texts by their
    // UTF-16 code units, largest first: for four-digit years, latest first.
    static QStringList distinctYears(QStringList years);
    // The messages of `year`, by ascending id.
    QCoro::Task<QList<Message>> byYear(QString year);
    // The listened or unlistened messages of `year`, by ascending id.
    QCoro::Task<QList<Message>> byYearListened(QString year, bool listened);
    // The messages without a year (none, or only blanks), by ascending id:
    // all of them, or the listened or unlistened ones.
    QCoro::Task<QList<Message>> withoutYear();
    QCoro::Task<QList<Message>> withoutYearListened(bool listened);
    // The messages whose number is in `numbers`, by ascending id.
    QCoro::Task<QList<Message>> byNumbers(QStringList numbers);
    // Those of `numbers` that the catalogue holds (only the numbers are read).
    QCoro::Task<QSet<QString>> presentNumbers(QStringList numbers);
    // The messages whose "number title address" text (an absent address as
    // "null") holds `text`, case ignored, newest first; nothing is read for
    // an empty text. Looks through a copy of the catalogue kept in memory,
    // read again whenever the database has changed since.
    QCoro::Task<QList<Message>> search(QString text);
    // How many messages the catalogue holds.
    QCoro::Task<qint64> count();

    // Replaces the whole catalogue with `rows` as one write: deleteAll of the
    // message table, then insertByMap of each row in order (a later row with
    // the same id replaces an earlier one). It succeeds whole or leaves the old
    // catalogue whole; the rows are let go of on the database thread as soon
    // as they are written. Throws DbError on failure.
    QCoro::Task<> replaceAll(CatalogueRows rows);
    // The same with maps of the six columns (CatalogueRows::fromMaps).
    QCoro::Task<> replaceAll(const QList<QVariantMap> &rows);
    // Counts the ends of replaceAll, stored or not: what was made from the
    // catalogue at one revision is out of date at a larger one.
    quint64 revision() const { return m_revision; }

Q_SIGNALS:
    void unusableChanged();

public:
    // The rows as Messages, leaving out (with one console line each) those
    // that cannot make one.
    static QList<Message> toMessages(const QList<QVariantMap> &rows);

private:
    QCoro::Task<QStringList> listenedNumbers();

    SqlManager &m_sql;
    quint64 m_revision = 0;
    struct SearchCopy;
    std::shared_ptr<const SearchCopy> m_searchCopy;
};

} // namespace halvane
