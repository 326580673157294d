/*
 * Calls one JSON server: every operation is a request to the base URL with the operation name in
 * the query item "s". request() sets manual redirects and the stall timeout; get(), post() and
 * getRevalidated() start the reply and hand it to finishRevalidated(), which limits the answer
 * size, checks the status and the transfer, parses a JSON object and takes its "data" value,
 * throwing ContentError on each failure. abortAll() ends every running reply, which makes their
 * waiting coroutines resume and fail.
 */
#include "platform/content_server.h"

#include "platform/answer_limit.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <QCoroNetworkReply>

#include <memory>

using namespace Qt::StringLiterals;

namespace halvane {

ContentServer::ContentServer(const QUrl &baseUrl, QObject *parent)
    : QObject(parent)
    , m_baseUrl(baseUrl)
    , m_network(new QNetworkAccessManager(this))
{
}

ContentServer::~ContentServer() = default;

QUrl ContentServer::operationUrl(const QString &s) const
{
    // The operation path is appended to the base's own path, so a server that
    // lives under a prefix ("https://host/prefix/api") keeps it.
    QUrl url = m_baseUrl;
    QString path = url.path();
    if (!path.endsWith(u'/')) {
        path += u'/';
    }
    url.setPath(path);
    QUrlQuery query;
    query.addQueryItem(u"s"_s, s);
    url.setQuery(query);
    return url;
}

QNetworkRequest ContentServer::request(const QString &s) const
{
    QNetworkRequest request(operationUrl(s));
    // A redirect is an answer outside 200 to 299 like any other: it reaches
    // finish() and fails the request instead of being followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The count of the stall limit is passed to setTransferTimeout, which reads it as
    // milliseconds.
    request.setTransferTimeout(int(m_limits.stall.count()));
    return request;
}

void ContentServer::abortAll()
{
    // Replies of this manager are its children; aborting finishes them, so each waiting
    // finishRevalidated() resumes and throws.
    const auto replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        if (reply->isRunning()) {
            reply->abort();
        }
    }
}

QCoro::Task<QJsonValue> ContentServer::get(QString s, Data data)
{
    QNetworkRequest request = this->request(s);
    QCoro::Task<QJsonValue> answer = finish(s, m_network->get(request), data);
    co_return co_await std::move(answer);
}

QCoro::Task<ContentServer::Revalidated> ContentServer::getRevalidated(QString s, QString entityTag)
{
    QNetworkRequest request = this->request(s);
    // Without a tag no header is sent and mayBeUnchanged is false, so a 304 then fails as any
    // status outside 200 to 299.
    if (!entityTag.isEmpty()) {
        request.setRawHeader("If-None-Match", entityTag.toLatin1());
    }
    QCoro::Task<Revalidated> answer = finishRevalidated(s, m_network->get(request), Data::Required, !entityTag.isEmpty());
    co_return co_await std::move(answer);
}

QCoro::Task<QJsonValue> ContentServer::post(QString s, QJsonObject body)
{
    QNetworkRequest request = this->request(s);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QCoro::Task<QJsonValue> answer = finish(s, m_network->post(request, payload));
    co_return co_await std::move(answer);
}

QCoro::Task<QJsonValue> ContentServer::finish(QString s, QNetworkReply *raw, Data data)
{
    // mayBeUnchanged is false here, so a 304 is an error, and the entity tag is dropped.
    QCoro::Task<Revalidated> answer = finishRevalidated(s, raw, data, false);
    Revalidated finished = co_await std::move(answer);
    co_return finished.data;
}

QCoro::Task<ContentServer::Revalidated> ContentServer::finishRevalidated(QString s, QNetworkReply *raw, Data data,
                                                                         bool mayBeUnchanged)
{
    // The deleter defers deletion to the event loop and runs on every exit path, thrown errors
    // included.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
    const qint64 largest = m_limits.answerBytes;
    // Connected before awaiting, so progress is watched from the first bytes.
    const std::shared_ptr<const bool> tooLarge = platform::endWhenLarger(raw, largest);
    co_await reply.get();

    // Checked first: the size abort also leaves a status or error that would give a misleading
    // message.
    if (*tooLarge) {
        throw ContentError(u"%1: the answer is larger than %2 bytes"_s.arg(s).arg(largest));
    }
    Revalidated result;
    result.entityTag = QString::fromLatin1(reply->rawHeader("ETag"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer arrived at all: no connection, a stall timeout, or an abort
    // before the headers.
    if (status == 0) {
        throw ContentError(u"%1: no answer from %2 (%3)"_s.arg(s, m_baseUrl.toString(), reply->errorString()));
    }
    if (status == 304 && mayBeUnchanged) {
        result.unchanged = true;
        co_return result;
    }
    // Redirects land here as 3xx since they are not followed; the status travels with the error.
    if (status < 200 || status > 299) {
        throw ContentError(u"%1: the server answered with status %2"_s.arg(s).arg(status), status);
    }
    // A 2xx status with a transfer error means the body stopped partway.
    if (reply->error() != QNetworkReply::NoError) {
        throw ContentError(u"%1: the answer broke off (%2)"_s.arg(s, reply->errorString()));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    // A top-level array or scalar is rejected like malformed JSON.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw ContentError(u"%1: the answer is not a JSON object"_s.arg(s));
    }
    const QJsonObject answer = document.object();
    // With any other Data value a missing "data" is accepted, and value() below yields an
    // undefined QJsonValue.
    if (!answer.contains(u"data"_s) && data == Data::Required) {
        throw ContentError(u"%1: the answer has no data"_s.arg(s));
    }
    result.data = answer.value(u"data"_s);
    co_return result;
}

} // namespace halvane
