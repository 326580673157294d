#pragma once

// Small synchronous HTTP helpers for the server's tests: cpp-httplib's client
// for ordinary requests, and a raw socket for request targets that a client
// library would tidy up (dot segments, encoded bytes).

#include <httplib.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

struct Reply {
    int status = 0; // 0: no answer
    QByteArray body;
    httplib::Headers headers;

    QString header(const char *name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? QString() : QString::fromStdString(it->second);
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class TestHttp {
public:
    // Without keepAlive every request opens its own connection.
    explicit TestHttp(quint16 port, bool keepAlive = false)
        : m_port(port)
        , m_client("127.0.0.1", port)
    {
        m_client.set_read_timeout(30, 0);
        m_client.set_url_encode(false);
        m_client.set_keep_alive(keepAlive);
    }

    Reply get(const QString &target, httplib::Headers headers = {})
    {
        return convert(m_client.Get(target.toStdString(), headers));
    }

    Reply post(const QString &target, const QByteArray &body, const char *type = "application/json")
    {
        return convert(m_client.Post(target.toStdString(), body.toStdString(), type));
    }

    Reply operation(const QString &op, const QJsonObject &body)
    {
        return post(QStringLiteral("/?s=") + op, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // Raw requests come from this loopback address (e.g. "127.0.0.2"), so
    // that one test can be several listeners.
    void setSourceAddress(const char *address) { m_source = address; }

    // Sends the request text as it is; reads until the server closes.
    Reply raw(const QByteArray &request)
    {
        Reply reply;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!m_source.isEmpty()) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, m_source.constData(), &from.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
                ::close(fd);
                return reply;
            }
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval bound{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return reply;
        }
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        QByteArray answer;
        char buffer[16384];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, n);
        ::close(fd);
        const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
        if (!answer.startsWith("HTTP/1.") || headerEnd < 0)
            return reply;
        reply.status = answer.mid(9, 3).toInt();
        for (const QByteArray &line : answer.left(headerEnd).split('\n').mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                reply.headers.emplace(line.left(colon).trimmed().toStdString(), line.mid(colon + 1).trimmed().toStdString());
        }
        reply.body = answer.mid(headerEnd + 4);
        return reply;
    }

    Reply rawGet(const QByteArray &target)
    {
        return raw("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }

private:
    static Reply convert(const httplib::Result &result)
    {
        Reply reply;
        if (result) {
            reply.status = result->status;
            reply.body = QByteArray::fromStdString(result->body);
            reply.headers = result->headers;
        }
        return reply;
    }

    quint16 m_port;
    httplib::Client m_client;
    QByteArray m_source;
};

// One raw connection for tests that need control over every byte and over
// time: slow clients, kept connections, malformed framing. Every wait has a
// deadline.
class RawConnection {
public:
    explicit RawConnection(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // False once the server has closed the connection (or never accepted it).
    bool send(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (m_fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return m_fd >= 0;
    }

    // Reads one answer (headers and a Content-Length body, or up to the
    // close); an interim answer such as 100 Continue counts as one.
    Reply readReply(int timeoutMs)
    {
        Reply reply;
        const QDeadlineTimer deadline(timeoutMs);
        qsizetype headerEnd;
        while ((headerEnd = m_buffer.indexOf("\r\n\r\n")) < 0) {
            if (!fill(deadline))
                return reply;
        }
        const QByteArray head = m_buffer.left(headerEnd);
        if (!head.startsWith("HTTP/1."))
            return reply;
        reply.status = head.mid(9, 3).toInt();
        qsizetype length = -1;
        for (const QByteArray &line : head.split('\n').mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            reply.headers.emplace(name.toStdString(), value.toStdString());
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        m_buffer.remove(0, headerEnd + 4);
        if (reply.status / 100 == 1)
            return reply; // interim: the real answer follows
        while (length >= 0 ? m_buffer.size() < length : !m_closed) {
            if (!fill(deadline)) {
                if (length >= 0 || !m_closed) {
                    reply.status = 0;
                    return reply;
                }
            }
        }
        reply.body = length >= 0 ? m_buffer.left(length) : m_buffer;
        m_buffer.remove(0, reply.body.size());
        return reply;
    }

    // Waits until the server closes the connection; false at the deadline.
    bool waitForClose(int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_closed) {
            if (!fill(deadline) && !m_closed)
                return false;
        }
        return true;
    }

    const QByteArray &received() const { return m_buffer; }

private:
    // Reads what comes before the deadline; false when nothing more came.
    bool fill(const QDeadlineTimer &deadline)
    {
        if (m_fd < 0 || m_closed)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (r <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            m_closed = true;
            return false;
        }
        m_buffer.append(buffer, n);
        return true;
    }

    int m_fd = -1;
    bool m_closed = false;
    QByteArray m_buffer;
};
