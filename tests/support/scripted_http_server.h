// A tiny HTTP server on loopback whose answers a test scripts byte for byte:
// for the broken answers (status 500, a body that is not JSON, a connection
// cut in the middle, a slow or endless answer) that the real content server
// never gives.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

namespace halvane::testing {

class ScriptedHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QUrl url;
        QByteArray contentType;
        QByteArray body;
        QString operation() const { return QUrlQuery(url).queryItemValue(QStringLiteral("s")); }
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // Further header lines, e.g. {"Location", "/elsewhere"}.
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        // Announce the whole body but send only its first half, then close.
        bool cutOff = false;
        // Announce no length and send the body again and again until the
        // client goes away.
        bool endless = false;
    };
    using Handler = std::function<Answer(const Request &)>;

    explicit ScriptedHttpServer(Handler handler, QObject *parent = nullptr);

    QUrl baseUrl() const;
    const QList<Request> &requests() const { return m_requests; }

    // An answer whose JSON body is {"data": data}.
    static Answer data(const QByteArray &dataJson);

private:
    void serve(QTcpSocket *socket);

    Handler m_handler;
    QTcpServer m_server;
    QList<Request> m_requests;
};

} // namespace halvane::testing
