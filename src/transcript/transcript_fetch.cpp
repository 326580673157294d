/*
 * Finds where a message's transcript files live and downloads one of them to disk.
 * askTranscriptUrls posts the number to the content server and turns the url1 and url2 fields of
 * its answer into URLs. fetchTranscriptFile downloads one such URL, bounds its size while it
 * arrives and again once it has arrived, and hands the whole body to writeWholeFile. The
 * transcript_files helpers give the local names a download is written to.
 */
#include "transcript/transcript_fetch.h"

#include "platform/answer_limit.h"
#include "platform/content_server.h"
#include "platform/whole_file.h"
#include "transcript/transcript_file.h"

#include <QDir>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoroNetworkReply>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace halvane {

namespace transcript_files {

QString fileStem(const QString &number)
{
    // Qt leaves letters, digits, '-', '.', '_' and '~' unencoded by default. Listing '.' and '~'
    // as included forces them to be encoded too, so "1.2" becomes "1%2E2".
    return QString::fromLatin1(number.toUtf8().toPercentEncoding(QByteArray(), ".~"));
}

QString mainPath(const QString &folder, const QString &number)
{
    return QDir(folder).filePath(fileStem(number) + u".lrc"_s);
}

QString extensionPath(const QString &folder, const QString &number)
{
    return QDir(folder).filePath(fileStem(number) + u"-ext.lrc"_s);
}

} // namespace transcript_files

QCoro::Task<TranscriptUrls> askTranscriptUrls(ContentServer &server, QString number)
{
    const QJsonObject body{{u"number"_s, number}};
    auto request = server.post(u"Message.Audiobook.Get"_s, body);
    const QJsonValue answer = co_await std::move(request);
    const QJsonObject data = answer.toObject();
    const QString main = data.value(u"url1"_s).toString();
    if (main.isEmpty()) {
        throw std::runtime_error("the answer has no url1");
    }
    const QString extension = data.value(u"url2"_s).toString();
    // An absent or empty url2 gives an empty QUrl, which callers can test with isEmpty() to see
    // that there is no extension.
    co_return TranscriptUrls{QUrl(main), extension.isEmpty() ? QUrl() : QUrl(extension)};
}

QCoro::Task<> fetchTranscriptFile(QNetworkAccessManager &network, QUrl url, QString path,
                                  std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    if (timeout.count() > 0) {
        request.setTransferTimeout(int(timeout.count()));
    }
    QNetworkReply *raw = network.get(request);
    // The reply is released through deleteLater on every way out of the coroutine, each throw
    // included.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
    const std::shared_ptr<const bool> tooLarge = platform::endWhenLarger(raw, transcript_limits::maxFileBytes);
    co_await reply.get();
    if (*tooLarge) {
        throw TranscriptFetchError(u"%1: larger than %2 bytes"_s.arg(url.toString()).arg(transcript_limits::maxFileBytes), 0, true);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply with no HTTP status, such as a failed connection, reads as 0 and so fails here. The
    // error then carries status 0, as it also does for a network error that came with a 2xx
    // status.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        throw TranscriptFetchError(u"%1: %2"_s.arg(url.toString(), reply->errorString()),
                                   status >= 200 && status <= 299 ? 0 : status);
    }
    const QByteArray body = reply->readAll();
    if (body.size() > transcript_limits::maxFileBytes) {
        throw TranscriptFetchError(u"%1: larger than %2 bytes"_s.arg(url.toString()).arg(transcript_limits::maxFileBytes), 0, true);
    }
    // Put in place whole or not at all: a full disk leaves no cut transcript.
    QString error;
    if (!platform::writeWholeFile(path, body, &error)) {
        throw std::runtime_error(error.toStdString());
    }
}

} // namespace halvane
