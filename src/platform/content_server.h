// The client of the content server: every request goes to the base address
// with "/" appended to its path and the query key `s` naming the operation;
// answers are JSON objects of which only the member `data` is read. Redirects
// are not followed: they fail like every status outside 200 to 299.
//
// Every request, the catalogue's and all others alike, has the same limits:
// one that receives nothing for `Limits::stall` ends, and an answer larger
// than `Limits::answerBytes` ends as soon as it says so or has sent that
// much; either fails like a request with no answer.
#pragma once

#include <chrono>

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QUrl>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace halvane {

// A failed request: no answer, a status outside 200 to 299, or an answer that
// is not a JSON object with `data`.
class ContentError : public std::runtime_error
{
public:
    explicit ContentError(const QString &message, int status = 0)
        : std::runtime_error(message.toStdString())
        , m_status(status)
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    // The answer's HTTP status when one came (outside 200 to 299); 0 otherwise.
    int status() const { return m_status; }

private:
    int m_status = 0;
};

class ContentServer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a shared service")
public:
    struct Limits {
        std::chrono::milliseconds stall{30000};
        // The largest catalogue (100,000 messages) is some 30 MB.
        qint64 answerBytes = 64 * 1024 * 1024;
    };

    explicit ContentServer(const QUrl &baseUrl, QObject *parent = nullptr);
    ~ContentServer() override;

    Limits limits() const { return m_limits; }
    // For tests: smaller limits, for requests started from now on.
    void setLimits(const Limits &limits) { m_limits = limits; }

    QUrl baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QUrl &url) { m_baseUrl = url; }
    // The address of operation `s`.
    QUrl operationUrl(const QString &s) const;

    // Whether an answer without `data` is a failure.
    enum class Data { Required, Optional };

    // GET operation `s`; yields the answer's `data` (undefined when it has
    // none and `data` is Optional). Throws ContentError.
    QCoro::Task<QJsonValue> get(QString s, Data data = Data::Required);

    // An answer that the client may already have.
    struct Revalidated {
        bool unchanged = false; // 304: the answer tagged `entityTag` still holds; no data
        QJsonValue data;
        QString entityTag;      // the answer's ETag; empty without one
    };
    // GET operation `s`, naming in If-None-Match the entity tag of the answer
    // the caller kept (none when empty). Throws ContentError.
    QCoro::Task<Revalidated> getRevalidated(QString s, QString entityTag);
    // Ends every request still open: each waiter sees it fail. For shutdown,
    // while the waiters' owners still exist.
    void abortAll();
    // POST operation `s` with a JSON body; yields the answer's `data`. Throws ContentError.
    QCoro::Task<QJsonValue> post(QString s, QJsonObject body);

private:
    QNetworkRequest request(const QString &s) const;
    // Coroutines take their arguments by value: a caller's temporary is gone
    // by the time the answer arrives.
    QCoro::Task<QJsonValue> finish(QString s, QNetworkReply *reply, Data data = Data::Required);
    QCoro::Task<Revalidated> finishRevalidated(QString s, QNetworkReply *reply, Data data, bool mayBeUnchanged);

    QUrl m_baseUrl;
    QNetworkAccessManager *m_network;
    Limits m_limits;
};

} // namespace halvane
