// The ten settings records: their keys, fixed ids and seed values.
#pragma once

#include <QList>
#include <QString>

namespace halvane::settings {

struct Record {
    int id;
    QString project;
    QString setup;
};

// The seed list, in insertion order; on an empty table the ids come out 1 to 10.
const QList<Record> &seedList();

// Keys and the values they take.
inline const QString source = QStringLiteral("source");
inline const QString themeMode = QStringLiteral("themeMode");
inline const QString language = QStringLiteral("language");
inline const QString fontSetting = QStringLiteral("fontSetting");
inline const QString noteListen = QStringLiteral("noteListen");
inline const QString listenTransfer = QStringLiteral("listenTransfer");
inline const QString listenTransferDate = QStringLiteral("listenTransferDate");
inline const QString isHighlight = QStringLiteral("isHighlight");
inline const QString lyricAlign = QStringLiteral("lyricAlign");
inline const QString themeColor = QStringLiteral("themeColor");

inline const QString on = QStringLiteral("open");
inline const QString off = QStringLiteral("close");

} // namespace halvane::settings
