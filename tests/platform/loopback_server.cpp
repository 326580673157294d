#include "loopback_server.h"

#include <httplib.h>

#include <QFile>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace halvane::testing {

// stopping is read by content providers on the server's threads, hence atomic. finished lets
// listen() stop waiting when the listening thread ends without the server ever running. port is -1
// while nothing is bound.
struct LoopbackServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = -1;
    std::atomic_bool stopping{false};
    std::atomic_bool finished{false};
    mutable std::mutex mutex;
    QList<Request> requests;
    QHash<QString, std::pair<QByteArray, QString>> contents;
    QString mediaDirectory;
};

LoopbackServer::LoopbackServer(const QString &mediaDirectory) : d(std::make_unique<Impl>())
{
    d->mediaDirectory = mediaDirectory;
    // Port 0 asks the system for any free port.
    listen(0);
}

void LoopbackServer::listen(int port)
{
    d->stopping = false;
    d->finished = false;
    d->server = std::make_unique<httplib::Server>();
    httplib::Server &server = *d->server;
    if (!d->mediaDirectory.isEmpty())
        server.set_mount_point("/media", d->mediaDirectory.toStdString());

    // The first capture is the file name: one path element with no '/' or '?'.
    server.Get(R"(/slow/([^/?]+))", [this](const httplib::Request &req, httplib::Response &res) {
        QFile file(d->mediaDirectory + QLatin1Char('/') + QString::fromStdString(req.matches[1]));
        if (!file.open(QIODevice::ReadOnly)) {
            res.status = 404;
            return;
        }
        auto data = std::make_shared<QByteArray>(file.readAll());
        // The rate defaults to 8000 bytes a second and is at least 1, so the divisions below never
        // divide by zero.
        const size_t rate = std::max<size_t>(1, std::stoul(req.get_param_value("rate").empty()
                                                               ? std::string("8000")
                                                               : req.get_param_value("rate")));
        // With a Range header httplib asks only for the range's bytes.
        res.set_header("Accept-Ranges", "bytes");
        res.set_content_provider(
            size_t(data->size()), "audio/mpeg",
            [this, data, rate](size_t offset, size_t length, httplib::DataSink &sink) {
                // Tenths of a second's worth at a time, so that stop() cuts in quickly.
                const size_t chunk = std::min(length, std::max<size_t>(1, rate / 10));
                // The deadline is taken before the write, so the write's own time counts toward
                // the pacing: 800 bytes at 8000 take 100,000 µs.
                const auto due = std::chrono::steady_clock::now()
                                 + std::chrono::microseconds(chunk * 1000000 / rate);
                // Returning false ends the transfer, which the client sees as a cut connection.
                if (d->stopping || !sink.write(data->constData() + offset, chunk))
                    return false;
                while (std::chrono::steady_clock::now() < due) {
                    if (d->stopping)
                        return false;
                    // Sleeping in 10 ms steps lets stop() end a wait within about that long.
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                return true;
            });
    });

    // Fixed bodies set by the test; anything else is not found.
    server.Get(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard lock(d->mutex);
        const auto it = d->contents.constFind(QString::fromStdString(req.path));
        if (it == d->contents.constEnd()) {
            res.status = 404;
            return;
        }
        res.set_content(it->first.toStdString(), it->second.toStdString().c_str());
    });

    // The hook sees every request, including those for the /media mount and unknown paths. It then
    // returns Unhandled so that routing goes on as usual.
    server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &) {
        std::lock_guard lock(d->mutex);
        d->requests.append({QString::fromStdString(req.path),
                            QString::fromStdString(req.get_header_value("User-Agent")),
                            QString::fromStdString(req.get_header_value("Range"))});
        return httplib::Server::HandlerResponse::Unhandled;
    });

    if (port > 0)
        d->port = server.bind_to_port("127.0.0.1", port) ? port : -1;
    else
        d->port = server.bind_to_any_port("127.0.0.1");
    if (d->port > 0) {
        d->thread = std::thread([this] {
            d->server->listen_after_bind();
            // Set once listen_after_bind returns, whether after stop() or on failure.
            d->finished = true;
        });
        // Connections wait in the backlog meanwhile, but stop() only works on a running server.
        while (!d->server->is_running() && !d->finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool LoopbackServer::restart()
{
    stop();
    // The port is read after stop() and before listen() overwrites it.
    const int port = d->port;
    listen(port);
    return d->port == port;
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

int LoopbackServer::port() const
{
    return d->port;
}

QUrl LoopbackServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(d->port).arg(path));
}

QUrl LoopbackServer::slowUrl(const QString &fileName, int bytesPerSecond) const
{
    return url(QStringLiteral("/slow/%1?rate=%2").arg(fileName).arg(bytesPerSecond));
}

void LoopbackServer::setContent(const QString &path, const QByteArray &body, const QString &contentType)
{
    std::lock_guard lock(d->mutex);
    d->contents.insert(path, {body, contentType});
}

QList<LoopbackServer::Request> LoopbackServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

// Without a started thread, stop() is harmless, so it may run again from the destructor.
void LoopbackServer::stop()
{
    // Raised before the server stops, so the throttled providers give up on their next check
    // instead of sleeping out their chunk.
    d->stopping = true;
    if (d->server)
        d->server->stop();
    // Joining waits for listen_after_bind to return, so no handler can touch Impl after stop()
    // returns.
    if (d->thread.joinable())
        d->thread.join();
}

} // namespace halvane::testing
