// A message's transcript files: their names in a folder, where the content
// server says they are, and fetching one whole. The transcript screen's
// cache and the downloads kept for offline listening both use these.
#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <stdexcept>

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

// A transcript that could not be fetched; status() is the answer's HTTP
// status when one came outside 200 to 299, 0 otherwise; tooLarge() when it
// was refused for its size.
class TranscriptFetchError : public std::runtime_error
{
public:
    TranscriptFetchError(const QString &message, int status, bool tooLarge = false)
        : std::runtime_error(message.toStdString())
        , m_status(status)
        , m_tooLarge(tooLarge)
    {
    }
    int status() const { return m_status; }
    bool tooLarge() const { return m_tooLarge; }

private:
    int m_status;
    bool m_tooLarge;
};

// Fetches `url` into `path`: written beside it and renamed into place only
// when whole, and refused beyond transcript_limits::maxFileBytes (checked as
// it arrives, so an endless answer stops). A `timeout` above zero ends a
// transfer that receives nothing for that long. Throws TranscriptFetchError,
// or std::runtime_error when the file cannot be written.
QCoro::Task<> fetchTranscriptFile(QNetworkAccessManager &network, QUrl url, QString path,
                                  std::chrono::milliseconds timeout = {});

} // namespace halvane
