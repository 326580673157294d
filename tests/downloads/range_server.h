// A small HTTP server on 127.0.0.1 (port chosen by the system) for the
// download tests: it serves fixed files with single "bytes=N-" ranges (206,
// or 416 with "bytes */LENGTH"), and can cut its next answer after N bytes,
// ignore ranges, name an ETag, or hold answers half-sent until released,
// which a real server cannot be made to do on cue. The transcript lookup
// (POST "/?s=Message.Audiobook.Get") answers the addresses of the files
// "/lrc/<number>.lrc" and "/lrc/<number>-ext.lrc" that it serves.
#pragma once

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace halvane::testing {

class RangeServer
{
public:
    struct Request {
        QByteArray method;
        QString path;
        QByteArray range;   // empty without a Range header
        QByteArray ifRange; // empty without an If-Range header
    };

    // Answers sent so far are cut after this many body bytes, once; -1: none.
    qint64 cutAfter = -1;
    bool ignoreRange = false;
    QByteArray etag;
    // Answers under `holdPrefix` (media, unless told) send their headers and
    // this many bytes, then wait for release().
    bool hold = false;
    qint64 holdBytes = 0;
    QString holdPrefix = QStringLiteral("/media/");
    // Paths answered with this status line (and a short body) instead.
    QHash<QString, QByteArray> statusOf;

    RangeServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    serve(socket, *buffer);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path)); }
    QUrl baseUrl() const { return url(QString()); }
    void serve(const QString &path, const QByteArray &body) { m_files.insert(path, body); }
    const QList<Request> &requests() const { return m_requests; }
    // The media requests (not the transcript lookups), oldest first.
    QList<Request> mediaRequests() const
    {
        QList<Request> media;
        for (const Request &request : m_requests) {
            if (request.path.startsWith(QStringLiteral("/media/"))) {
                media.append(request);
            }
        }
        return media;
    }
    // Answers being held, oldest first, by path.
    QStringList held() const
    {
        QStringList paths;
        for (const Held &held : m_held) {
            if (held.socket && held.socket->state() == QAbstractSocket::ConnectedState) {
                paths.append(held.path);
            }
        }
        return paths;
    }
    // Sends the rest of the oldest held answer that is still wanted.
    bool releaseOne()
    {
        while (!m_held.isEmpty()) {
            const Held held = m_held.takeFirst();
            if (held.socket && held.socket->state() == QAbstractSocket::ConnectedState) {
                held.socket->write(held.rest);
                held.socket->disconnectFromHost();
                return true;
            }
        }
        return false;
    }
    // Sends the rest of the held answer for `path`, if it is still wanted.
    bool release(const QString &path)
    {
        for (qsizetype i = 0; i < m_held.size(); ++i) {
            if (m_held.at(i).path == path) {
                const Held held = m_held.takeAt(i);
                if (held.socket && held.socket->state() == QAbstractSocket::ConnectedState) {
                    held.socket->write(held.rest);
                    held.socket->disconnectFromHost();
                    return true;
                }
                return false;
            }
        }
        return false;
    }
    void releaseAll()
    {
        while (releaseOne()) {
        }
    }
    // Refuses every later connection and cuts the open ones.
    void stop()
    {
        m_server.close();
        const auto sockets = m_server.findChildren<QTcpSocket *>();
        for (QTcpSocket *socket : sockets) {
            socket->abort();
        }
    }

private:
    struct Held {
        QPointer<QTcpSocket> socket;
        QString path;
        QByteArray rest;
    };

    static QByteArray header(const QByteArray &head, const QByteArray &name)
    {
        for (const QByteArray &line : head.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name) {
                return line.mid(colon + 1).trimmed();
            }
        }
        return {};
    }

    void serve(QTcpSocket *socket, const QByteArray &buffer)
    {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0 || socket->property("answered").toBool()) {
            return;
        }
        const QByteArray head = buffer.left(end);
        const qint64 length = header(head, "content-length").toLongLong();
        if (buffer.size() < end + 4 + length) {
            return;
        }
        socket->setProperty("answered", true);
        const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
        Request request{line.value(0), QUrl(QString::fromLatin1(line.value(1))).path(), header(head, "range"),
                        header(head, "if-range")};
        m_requests.append(request);
        const QUrl target(QString::fromLatin1(line.value(1)));
        if (request.method == "POST") {
            const QString number =
                QJsonDocument::fromJson(buffer.mid(end + 4, length)).object().value(QStringLiteral("number")).toString();
            QJsonObject data;
            const QString main = QStringLiteral("/lrc/%1.lrc").arg(number);
            const QString ext = QStringLiteral("/lrc/%1-ext.lrc").arg(number);
            if (m_files.contains(main)) {
                data.insert(QStringLiteral("url1"), url(main).toString());
                data.insert(QStringLiteral("url2"), m_files.contains(ext) ? url(ext).toString() : QString());
            }
            answer(socket, "200 OK", {"Content-Type: application/json"},
                   QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact));
            return;
        }
        if (statusOf.contains(request.path)) {
            answer(socket, statusOf.value(request.path), {}, "no");
            return;
        }
        if (!m_files.contains(request.path)) {
            answer(socket, "404 Not Found", {}, "not here");
            return;
        }
        const QByteArray body = m_files.value(request.path);
        QList<QByteArray> headers{"Content-Type: audio/mpeg", "Accept-Ranges: bytes"};
        if (!etag.isEmpty()) {
            headers.append("ETag: " + etag);
        }
        qint64 from = 0;
        const bool rangeHolds = request.ifRange.isEmpty() || request.ifRange == etag;
        if (!ignoreRange && rangeHolds && request.range.startsWith("bytes=") && request.range.endsWith('-')) {
            from = request.range.mid(6, request.range.size() - 7).toLongLong();
            if (from >= body.size()) {
                headers.append("Content-Range: bytes */" + QByteArray::number(body.size()));
                answer(socket, "416 Range Not Satisfiable", headers, {});
                return;
            }
            headers.append("Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(body.size() - 1)
                           + '/' + QByteArray::number(body.size()));
        }
        const QByteArray sent = body.mid(from);
        const QByteArray status = from > 0 ? "206 Partial Content" : "200 OK";
        if (cutAfter >= 0) {
            const qint64 cut = std::exchange(cutAfter, -1);
            answer(socket, status, headers, sent, cut);
            return;
        }
        if (hold && request.path.startsWith(holdPrefix)) {
            answer(socket, status, headers, sent, holdBytes, /*close=*/false);
            m_held.append({socket, request.path, sent.mid(holdBytes)});
            return;
        }
        answer(socket, status, headers, sent);
    }

    // Announces the whole body, sends `sendOnly` bytes of it (all when -1).
    static void answer(QTcpSocket *socket, const QByteArray &status, QList<QByteArray> headers, const QByteArray &body,
                       qint64 sendOnly = -1, bool close = true)
    {
        headers.append("Content-Length: " + QByteArray::number(body.size()));
        headers.append("Connection: close");
        socket->write("HTTP/1.1 " + status + "\r\n" + headers.join("\r\n") + "\r\n\r\n");
        socket->write(sendOnly >= 0 ? body.left(sendOnly) : body);
        if (close) {
            socket->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    QHash<QString, QByteArray> m_files;
    QList<Request> m_requests;
    QList<Held> m_held;
};

} // namespace halvane::testing
