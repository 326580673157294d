// Where Halvane keeps its files on this desktop.
#pragma once

#include <QString>

namespace halvane::platform {

// The user's documents directory (created when missing); the database lives here.
QString documentsDirectory();

// Halvane's own temporary directory (created when missing); transcripts are cached here.
QString temporaryDirectory();

} // namespace halvane::platform
