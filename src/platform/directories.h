// Where Halvane keeps its files on this desktop.
#pragma once

#include <QString>

namespace halvane::platform {

// The user's documents directory (created when missing); the database lives here.
QString documentsDirectory();

// The user's data folder for Halvane (QStandardPaths::AppDataLocation); not
// created here. Our own database lives here.
QString dataDirectory();

// Halvane's own temporary directory (created when missing); transcripts are cached here.
QString temporaryDirectory();

} // namespace halvane::platform
