// Our own database, beside the catalogue's: the tables of the features that
// the catalogue app does not have (resume positions, our own settings, the
// downloads, the journal of an import). Its schema is set
// up and upgraded by the migrations below, keyed on its user_version; each
// runs in one transaction.
#pragma once

#include "db_helpers/connection.h"

#include <QList>
#include <QString>

namespace halvane::userdata {

// The file's name in the user's data folder.
inline const QString fileName = QStringLiteral("halvane.db");

// In ascending versions; the last one is the version this program writes.
const QList<Migration> &migrations();

} // namespace halvane::userdata
