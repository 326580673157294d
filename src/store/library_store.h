// LibraryStore: the user's own records, kept by message number: favourites,
// the listening record and playlists, and (in our own database) the places
// where listening stopped.
//
// A number or name that is already recorded is never added again, even when
// calls overlap: the check and the insert of one call run together on the
// database thread, in issue order, so the next call's check sees the row.
// The writes report no outcome; a failure is printed.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace halvane {

class SqlManager;

class LibraryStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a shared store, reached through Services")
public:
    explicit LibraryStore(SqlManager &sql, QObject *parent = nullptr);

    // The listened mark: records `number` as listened when the "noteListen"
    // setting is "open" and it is not recorded yet. Issued at once.
    Q_INVOKABLE void noteListen(const QString &number);

    // Favourites and the listening record set by hand; issued at once.
    Q_INVOKABLE void addFavourite(const QString &number);
    Q_INVOKABLE void removeFavourite(const QString &number);
    Q_INVOKABLE void clearFavourites();
    Q_INVOKABLE void markListened(const QString &number);
    Q_INVOKABLE void unmarkListened(const QString &number);

    // The longest playlist name, in UTF-16 code units (as QString and a
    // text field count): what an export carries. QML reads it as
    // LibraryStore.MaximumNameLength.
    enum Limit { MaximumNameLength = 500 };
    Q_ENUM(Limit)
    static constexpr qsizetype maximumNameLength = MaximumNameLength;

    // Adds a playlist named `name` unless one exists (names compare exactly)
    // or the name is longer than maximumNameLength (printed). Completes once
    // the check has run.
    QCoro::Task<> addPlaylist(QString name);
    Q_INVOKABLE void createPlaylist(const QString &name);

    // Reads; each throws DbError when its query fails.
    QCoro::Task<bool> isFavourite(QString number);
    QCoro::Task<bool> isListened(QString number);
    QCoro::Task<QStringList> favouriteNumbers();
    QCoro::Task<QStringList> listenedNumbers();
    QCoro::Task<QStringList> playlists();

    // Opens our own database, creating it or bringing its schema up to date;
    // yields whether it can be used. A failure is printed.
    QCoro::Task<bool> openOwnDatabase();
    // Where listening to a recording (MediaItem::recordingKey) of `number`
    // stopped, in our own database: each recording keeps its own place.
    // Yields whether it was stored; a failure is printed.
    QCoro::Task<bool> saveResumePosition(QString number, QString recording, qint64 positionMs);
    // Nothing when none is kept. Throws DbError.
    QCoro::Task<std::optional<qint64>> resumePosition(QString number, QString recording);
    // Forgets where listening to that recording stopped; yields whether it
    // did. A failure is printed.
    QCoro::Task<bool> forgetResumePosition(QString number, QString recording);
    // Places kept before they were kept by recording (and places taken in
    // from an export) have none: each is given the recording of its number
    // in the catalogue held now, the audio source chosen when it was made;
    // one whose number the catalogue lacks waits for a later start. Yields
    // how many were placed; a failure is printed.
    QCoro::Task<int> placeEarlierResumePositions();

    // --- the listening-record transfer ---
    // Deletes the whole listening record; issued at once.
    Q_INVOKABLE void clearListened();
    // Replaces the whole listening record by `numbers`, one row each, in
    // their order and duplicates included, as one write: when any part
    // fails, the old record stays whole. Throws DbError.
    QCoro::Task<> replaceListened(QStringList numbers);

private:
    void addOnce(const QString &operation, const QString &table, const QString &column, const QString &value);
    QCoro::Task<QStringList> column(QString table, QString column);
    QCoro::Task<bool> has(QString table, QString number);

    SqlManager &m_sql;

    // --- playlists ---
public:
    // Playlists. A playlist's entries name it by its name; each message is
    // in a playlist at most once.
    struct PlaylistCount {
        QString name;
        qint64 count = 0;
    };
    // Every playlist, in the order of creation, with the number of its
    // entries, read together. Throws DbError.
    QCoro::Task<QList<PlaylistCount>> playlistCounts();
    // Adds `number` to the playlist `name` unless it is there; check and
    // insert are one write. Yields whether it added. Throws DbError.
    QCoro::Task<bool> addToPlaylist(QString name, QString number);
    // The message numbers of the playlist `name`, in the order added. Throws DbError.
    QCoro::Task<QStringList> playlistNumbers(QString name);
    // Removes `number` from the playlist `name`. Throws DbError.
    QCoro::Task<> removeFromPlaylist(QString name, QString number);
    // Removes every entry of the playlist `name`; the playlist stays. Throws DbError.
    QCoro::Task<> clearPlaylist(QString name);
    // Deletes the playlist `name` and its entries as one write: both go, or
    // neither. Throws DbError.
    QCoro::Task<> deletePlaylist(QString name);
    // --- the listening figures: the Play tab's record and the statistics ---
public:
    // How much of the catalogue is listened: the listened records and the
    // catalogue's messages, counted together.
    struct ListeningFigures {
        qint64 listened = 0;
        qint64 total = 0;
        // listened / total; nothing while the catalogue is empty. Above 1
        // when records name messages the catalogue lacks.
        std::optional<double> ratio() const
        {
            return total != 0 ? std::optional<double>(double(listened) / double(total)) : std::nullopt;
        }
        bool operator==(const ListeningFigures &) const = default;
    };
    // Both counts, issued together. Throws DbError.
    QCoro::Task<ListeningFigures> listeningFigures();
    // One year of the catalogue: how many of its messages are listened and
    // how many it holds.
    struct YearFigures {
        QString year;
        qint64 listened = 0;
        qint64 total = 0;
        bool operator==(const YearFigures &) const = default;
    };
    // Every year of the catalogue once, largest text first. A message counts
    // as listened when its number is recorded as listened; a message listed
    // twice counts twice. Two reads and one pass over each, for any number
    // of records. Throws DbError.
    QCoro::Task<QList<YearFigures>> listenedByYear();
    // The figures of the catalogue rows (year, number) and the listened rows
    // (number); rows without a number never count as listened.
    static QList<YearFigures> countByYear(const QList<QVariantMap> &messages, const QList<QVariantMap> &listened);
};

} // namespace halvane
