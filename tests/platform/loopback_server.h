// A small HTTP server on 127.0.0.1 (port chosen by the system) for tests that
// stream recordings: files of one directory under /media/<name> (with Range
// support), the same files throttled under /slow/<name>?rate=<bytes per second>
// (also with Range support), and fixed bodies set by the test. It can be
// stopped and started again on the same port, as a server that drops away.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

namespace halvane::testing {

class LoopbackServer {
public:
    struct Request {
        QString path;
        QString userAgent;
        QString range;
    };

    explicit LoopbackServer(const QString &mediaDirectory = QString());
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    int port() const;
    // http://127.0.0.1:<port><path>; path starts with '/'.
    QUrl url(const QString &path) const;
    QUrl mediaUrl(const QString &fileName) const { return url(QStringLiteral("/media/") + fileName); }
    QUrl slowUrl(const QString &fileName, int bytesPerSecond) const;

    // Serves body at path (GET), e.g. a page that is not audio.
    void setContent(const QString &path, const QByteArray &body, const QString &contentType);
    // Every request received so far, oldest first.
    QList<Request> requests() const;
    // Closes the listening socket and cuts the transfers under way; later
    // connections are refused. Called by the destructor.
    void stop();
    // Listens again on the same port (after stop(), or stopping first);
    // false when the port could not be had again.
    bool restart();

private:
    void listen(int port);

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace halvane::testing
