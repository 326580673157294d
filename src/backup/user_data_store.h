// UserDataStore: reads everything the user made out of both databases, and
// merges a set of such records into them without making duplicates.
//
// Merging runs as one write per database: first the catalogue's database
// (favourites, playlists, the listening record, settings), then our own
// (resume positions, our own settings). A failure in a write undoes that
// write whole; the first write failing changes nothing at all.
//
// A process that ends between the two writes (killed, the power gone) must
// not leave the merge half done: before the catalogue's write, the whole
// record to merge goes into a journal in our own database, and our own
// write removes it in the same transaction as it merges. A journal found at
// the next start is finished (finishInterrupted): both writes run again, the
// catalogue's adding nothing that it added before, since a merge adds only
// what is missing. A merge that fails while the program runs removes its
// journal: what the notice told stays true.
#pragma once

#include "backup/user_data.h"
#include "db_helpers/db_future.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace halvane {

class SqlManager;

class UserDataStore
{
public:
    // What a merge added (or, for settings, changed).
    struct Added {
        qint64 favourites = 0;
        qint64 playlists = 0;
        // Entries appended to playlists that were already there.
        qint64 playlistEntries = 0;
        qint64 listened = 0;
        qint64 resume = 0;
        qint64 settings = 0;
        qint64 ownSettings = 0;
        // The keys of the catalogue settings that changed.
        QStringList changedSettings;
        bool nothing() const
        {
            return !favourites && !playlists && !playlistEntries && !listened && !resume && !settings && !ownSettings;
        }
        bool operator==(const Added &) const = default;
    };
    // Which write a failed merge stopped at: at the catalogue's, nothing
    // was changed.
    enum class Stage { Catalogue, Own };
    struct MergeFailed {
        Stage stage;
        QString message;
        // What the catalogue's write added before our own failed.
        Added added;
    };

    explicit UserDataStore(SqlManager &sql);

    struct Snapshot {
        backup::UserData data;
        // Records with no number or name at all (NULL), which no file holds.
        qint64 unnamed = 0;
    };
    // Everything, in the order each list is kept: favourites, playlists and
    // their entries, and the listening record by when they were added;
    // settings as their last record holds them. Throws DbError.
    QCoro::Task<Snapshot> snapshot();

    // Adds what is missing:
    // - a favourite that is not one yet;
    // - a playlist whose name is new, with its entries; for a playlist of the
    //   same name, the entries it lacks, appended in the file's order;
    // - listened messages: the record keeps each number as often as the
    //   larger of the two records has it (so a repeated import adds nothing);
    // - a resume position when none is kept, or the kept one is older;
    // - each setting whose value differs (catalogue settings by their fixed
    //   record ids, as the settings screens write them).
    // Throws MergeFailed.
    QCoro::Task<Added> merge(backup::UserData data);

    // A merge the last run left unfinished, finished now.
    struct Finished {
        backup::UserData data;
        Added added;
    };
    // Finishes each merge whose journal our own database holds (at start,
    // once both databases are open); none when there is none. A merge that
    // fails again keeps its journal for the next start. Throws DbError when
    // the journal cannot be read, MergeFailed when a merge fails.
    QCoro::Task<QList<Finished>> finishInterrupted();

    // The points of a merge between its writes.
    enum class Step { JournalWritten, CatalogueWritten };
    // For tests: called at each step; returning false ends the merge there,
    // as the end of the process would (its journal stays).
    void setStepHook(std::function<bool(Step)> hook) { m_stepHook = std::move(hook); }

private:
    // The catalogue's write, then our own with the removal of the journal
    // `journal` (none: no journal was written).
    QCoro::Task<Added> mergeWrites(backup::UserData data, std::optional<qint64> journal);
    bool goOn(Step step) const { return !m_stepHook || m_stepHook(step); }
    // Removes the journal `id` in a transaction of its own.
    DbFuture<bool> removeJournal(qint64 id);

    SqlManager &m_sql;
    std::function<bool(Step)> m_stepHook;
};

} // namespace halvane
