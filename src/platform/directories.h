// Where Halvane keeps its files on this desktop.
#pragma once

#include <QString>

namespace halvane::platform {

// The user's documents directory (created when missing); the database lives here.
QString documentsDirectory();

// The user's data folder for Halvane (QStandardPaths::AppDataLocation); not
// created here. Our own database lives here.
QString dataDirectory();

// A folder of Halvane's in the user's cache folder (QStandardPaths::CacheLocation),
// created when missing with access for the user alone (mode 0700), so that no
// other user can plant or read files in it. An existing folder is accepted only
// when it is a real directory (not a link) owned by the user; its mode is then
// narrowed to 0700. Empty, with one console line, when that cannot be had.
QString privateCacheDirectory(const QString &name);

} // namespace halvane::platform
