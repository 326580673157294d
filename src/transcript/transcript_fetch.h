// A message's transcript files: their names in a folder, where the content
// server says they are, and fetching one whole. The transcript screen's
// cache and the downloads kept for offline listening both use these.
#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>

class QNetworkAccessManager;

namespace halvane {

class ContentServer;

namespace transcript_files {

// Only letters, digits, '-' and '_' stay as they are; everything else,
// '.', '/', '%' and NUL among them, is percent-encoded. So the stem has no
// separator, is never "." or "..", and different numbers keep different names.
QString fileStem(const QString &number);
// "<stem>.lrc" and "<stem>-ext.lrc" in `folder`.
QString mainPath(const QString &folder, const QString &number);
QString extensionPath(const QString &folder, const QString &number);

} // namespace transcript_files

// Where a message's transcript is: its main file and, when it has one, its
// extension (empty otherwise). Throws std::runtime_error when the answer
// names no main file, and what the content server throws.
struct TranscriptUrls {
    QUrl main;
    QUrl extension;
};
QCoro::Task<TranscriptUrls> askTranscriptUrls(ContentServer &server, QString number);

// Fetches `url` into `path`: written beside it and renamed into place only
// when whole, and refused beyond transcript_limits::maxFileBytes (checked as
// it arrives, so an endless answer stops). A `timeout` above zero ends a
// transfer that receives nothing for that long. Throws std::runtime_error.
QCoro::Task<> fetchTranscriptFile(QNetworkAccessManager &network, QUrl url, QString path,
                                  std::chrono::milliseconds timeout = {});

} // namespace halvane
