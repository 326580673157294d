/*
 * Accepts loopback connections, gathers each socket's bytes until the header block and its
 * Content-Length body are complete, then records the request and asks the handler for an Answer.
 * The answer is written after its delay, unless the socket was deleted meanwhile, which happens
 * once the client disconnects. baseUrl() reports the port the system picked.
 */
#include "support/scripted_http_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace halvane::testing {

ScriptedHttpServer::ScriptedHttpServer(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    // Port 0 makes the system choose a free port; baseUrl() reads it back afterwards.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // One buffer per socket, shared across readyRead calls, because a request can arrive
            // in several pieces.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                qsizetype length = 0;
                Request request;
                for (const QByteArray &line : lines.mid(1)) {
                    const QByteArray lower = line.trimmed().toLower();
                    if (lower.startsWith("content-length:")) {
                        // 15 is the length of "content-length:", so "Content-Length: 12" yields
                        // 12.
                        length = lower.mid(15).trimmed().toLongLong();
                    } else if (lower.startsWith("content-type:")) {
                        // Cut from the untouched line rather than the lowered one, so the value
                        // keeps its case.
                        request.contentType = line.trimmed().mid(13).trimmed();
                    }
                }
                // Waits for the whole body: with the blank line at end 40 and length 12, it needs
                // 56 bytes.
                if (buffer->size() < end + 4 + length) {
                    return;
                }
                const QList<QByteArray> first = lines.first().trimmed().split(' ');
                request.method = first.value(0);
                request.url = QUrl(QString::fromLatin1(first.value(1)));
                request.body = buffer->mid(end + 4, length);
                buffer->clear();
                m_requests.append(request);
                const Answer answer = m_handler(request);
                // The socket may be deleted on disconnect before the delayed answer runs; the
                // QPointer turns that into a null check.
                QPointer<QTcpSocket> guard(socket);
                QTimer::singleShot(answer.delayMs, this, [guard, answer] {
                    if (!guard) {
                        return;
                    }
                    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Scripted\r\n";
                    head += "Content-Type: " + answer.contentType + "\r\n";
                    if (!answer.endless) {
                        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
                    }
                    for (const auto &[name, value] : answer.headers) {
                        head += name + ": " + value + "\r\n";
                    }
                    head += "Connection: close\r\n\r\n";
                    guard->write(head);
                    if (answer.endless) {
                        // A little at a time, while the client takes it.
                        auto *more = new QTimer(guard);
                        QObject::connect(more, &QTimer::timeout, guard, [socket = guard.data(), body = answer.body] {
                            // Keeps at most about four copies of the body queued, so a slow client
                            // does not make pending output grow without bound.
                            if (socket->bytesToWrite() < 4 * body.size()) {
                                socket->write(body);
                            }
                        });
                        more->start(1);
                        return;
                    }
                    // The Content-Length header still announces the full size, so a 10-byte body
                    // sends 5 bytes before closing.
                    guard->write(answer.cutOff ? answer.body.left(answer.body.size() / 2) : answer.body);
                    guard->flush();
                    guard->disconnectFromHost();
                });
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl ScriptedHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

ScriptedHttpServer::Answer ScriptedHttpServer::data(const QByteArray &dataJson)
{
    Answer answer;
    answer.body = "{\"code\":200,\"data\":" + dataJson + "}";
    return answer;
}

} // namespace halvane::testing
