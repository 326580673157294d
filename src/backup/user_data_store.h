// UserDataStore: reads everything the user made out of both databases, and
// merges a set of such records into them without making duplicates.
//
// Merging runs as one write per database: first the catalogue's database
// (favourites, playlists, the listening record, settings), then our own
// (resume positions, our own settings). A failure in a write undoes that
// write whole; the first write failing changes nothing at all.
#pragma once

#include "backup/user_data.h"

#include <QCoroTask>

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
    // Which write a failed merge stopped at.
    enum class Stage { Catalogue, Own };
    struct MergeFailed {
        Stage stage;
        QString message;
        // What the catalogue's write added before our own failed.
        Added added;
    };

    explicit UserDataStore(SqlManager &sql);

    // Everything, in the order each list is kept: favourites, playlists and
    // their entries, and the listening record by when they were added;
    // settings as their last record holds them. Throws DbError.
    QCoro::Task<backup::UserData> snapshot();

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

private:
    SqlManager &m_sql;
};

} // namespace halvane
