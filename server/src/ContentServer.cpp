#include "ContentServer.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "HeaderText.h"
#include "ListenedStoreFactory.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace halvane::server {

namespace {

constexpr const char *kJson = "application/json";

std::string envelope(const QByteArray &dataJson)
{
    return R"({"code":200,"message":"ok","data":)" + dataJson.toStdString() + "}";
}

// How long a client or cache may use a list answer without asking again.
// The catalogue changes rarely, and asking again costs a 304 of a few
// hundred bytes once the client sends the ETag it has.
constexpr const char *kListCacheControl = "public, max-age=60";

// Answers with the form of a made answer that the request's Accept-Encoding
// asks for, or 304 when the client already has that form. The library
// compresses text and JSON bodies by itself on every request, but not a
// content provider of known length, and so it sends these bytes as they are.
void answerEncoded(const httplib::Request &req, httplib::Response &res, std::shared_ptr<const EncodedBody> body)
{
    const EncodedBody::Form form = body->form(preferredCoding(req.get_header_value("Accept-Encoding")));
    res.set_header("Vary", "Accept-Encoding");
    res.set_header("ETag", form.etag);
    res.set_header("Cache-Control", kListCacheControl);
    if (req.has_header("If-None-Match") && ifNoneMatchHits(req.get_header_value("If-None-Match"), form.etag)) {
        res.status = 304;
        return;
    }
    res.status = 200;
    if (form.coding != ContentCoding::Identity)
        res.set_header("Content-Encoding", codingName(form.coding));
    const std::string *bytes = &form.bytes;
    res.set_content_provider(bytes->size(), kJson,
                             [body = std::move(body), bytes](size_t offset, size_t wanted, httplib::DataSink &sink) {
                                 return sink.write(bytes->data() + offset, std::min<size_t>(wanted, 64 * 1024));
                             });
}

void answer(httplib::Response &res, const QJsonValue &data)
{
    QJsonObject envelope{{"code", 200}, {"message", "ok"}, {"data", data}};
    res.status = 200;
    res.set_content(QJsonDocument(envelope).toJson(QJsonDocument::Compact).toStdString(), kJson);
}

// Errors carry no `data`, so a client that reads only `data` sees a failure.
void fail(httplib::Response &res, int status, const std::string &message)
{
    QJsonObject envelope{{"code", status}, {"message", QString::fromStdString(message)}};
    res.status = status;
    res.set_content(QJsonDocument(envelope).toJson(QJsonDocument::Compact).toStdString(), kJson);
}

bool startsWith(const std::string &s, std::string_view prefix)
{
    return s.size() >= prefix.size() && std::string_view(s).substr(0, prefix.size()) == prefix;
}

// The request body as a JSON object, or a 400 answer.
std::optional<QJsonObject> bodyObject(const httplib::Request &req, httplib::Response &res)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &error);
    if (!doc.isObject()) {
        fail(res, 400, "the body must be a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

std::optional<QString> textMember(const QJsonObject &body, const char *key, httplib::Response &res)
{
    const QJsonValue v = body.value(QLatin1String(key));
    if (!v.isString()) {
        fail(res, 400, std::string("the body needs the text member ") + key);
        return std::nullopt;
    }
    return v.toString();
}

// Printable ASCII only, so that one request stays one log line.
std::string loggable(const std::string &s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s.substr(0, 512)) {
        if (c > 0x20 && c < 0x7f) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    if (s.size() > 512)
        out += "...";
    return out.empty() ? "-" : out;
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 400: return "bad request";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 413: return "the request body is too large";
    case 414: return "the request address is too long";
    case 416: return "range not satisfiable";
    case 429: return "too many requests; try again later";
    case 500: return "internal error";
    default: return "error";
    }
}

// httplib::Server with access to its listening socket.
class HttpServer : public httplib::Server {
public:
    int socket() const { return svr_sock_; }
    // Answers one whole request that the connection layer has read.
    bool processRequest(httplib::Stream &stream, bool closeConnection, bool &connectionClosed)
    {
        return process_request(stream, closeConnection, connectionClosed, nullptr);
    }
};

// What a saved list may be: the listened numbers joined by ",". Each piece is
// what a catalogue number can look like (short, printable ASCII; blanks and
// empty pieces are kept as they came, since a device stores what it was
// given), and there are not more pieces than maxNumbers.
bool isListenedList(const std::string &list, int maxNumbers)
{
    if (list.empty())
        return true;
    int numbers = 1;
    std::size_t piece = 0;
    for (const char c : list) {
        if (c == ',') {
            if (++numbers > maxNumbers)
                return false;
            piece = 0;
            continue;
        }
        if (c < 0x20 || c > 0x7e || ++piece > 32)
            return false;
    }
    return true;
}

void tooMany(httplib::Response &res, std::int64_t retryAfterMs, const std::string &message)
{
    res.set_header("Retry-After", std::to_string(std::max<std::int64_t>(1, (retryAfterMs + 999) / 1000)));
    fail(res, 429, message);
}

// A header's value as it arrived, NUL and all (get_header_value() stops at a
// NUL); none when it is missing or given more than once.
std::optional<std::string_view> wholeHeader(const httplib::Request &req, const char *name)
{
    const auto [first, last] = req.headers.equal_range(name);
    if (first == last || std::next(first) != last)
        return std::nullopt;
    return std::string_view(first->second);
}

// Whether this worker thread's current request is counted as busy.
thread_local bool t_busy = false;

struct FileHandle {
    int fd = -1;
    explicit FileHandle(int f) : fd(f) {}
    ~FileHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

ContentServer::ContentServer(ServerOptions options, Clock clock, Log &log)
    : m_options(std::move(options))
    , m_clock(std::move(clock))
    , m_log(log)
{
}

ContentServer::~ContentServer() = default;

std::string ContentServer::hostForUrl(const std::string &bind)
{
    if (bind.find(':') != std::string::npos && bind.front() != '[')
        return "[" + bind + "]";
    return bind;
}

bool ContentServer::setUp(std::string *error)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(m_options.contentDir, ec)) {
        *error = "the content directory " + m_options.contentDir + " does not exist";
        return false;
    }
    m_root.emplace(m_options.contentDir);
    for (const AudioSource &source : kAudioSources) {
        QString message;
        const QString file = QString::fromStdString((m_root->path() / "catalogue").string()) + u'/'
            + QLatin1String(source.key) + QStringLiteral(".json");
        auto catalogue = Catalogue::load(file, &message);
        if (!catalogue) {
            *error = message.toStdString();
            return false;
        }
        m_catalogues.emplace(source.key, std::move(*catalogue));
    }
    m_store = openListenedStore(m_options.storePath, m_clock, error);
    if (!m_store)
        return false;
    m_store->setQuota(m_options.storeMaxEntries, m_options.storeMaxBytes);
    m_failedLookups = std::make_unique<AddressLimiter>(m_options.failedLookupsPerMinute, 60 * 1000);
    m_saves = std::make_unique<AddressLimiter>(m_options.savesPerHour, 60 * 60 * 1000);
    m_http = std::make_unique<HttpServer>();
    installRoutes();

    ConnectionLimits limits = m_options.connections;
    limits.threads = std::max(1, m_options.threads);
    limits.maxBody = m_options.payloadMax;
    limits.workersPerAddress = m_options.workersPerAddress > 0 ? m_options.workersPerAddress
                                                               : std::max(1, limits.threads / 2);
    auto *http = static_cast<HttpServer *>(m_http.get());
    m_connections = std::make_unique<HttpConnections>(
        limits,
        [http](httplib::Stream &stream, bool closeConnection, bool &connectionClosed) {
            return http->processRequest(stream, closeConnection, connectionClosed);
        },
        [this](const std::string &client, const std::string &method, const std::string &target, int status,
               std::size_t bytes) { logLine(client, method, target, status, std::to_string(bytes)); },
        // Lists, files and the version are answered from memory and the page
        // cache without waiting on anything: the connection thread answers
        // them itself. Operations that reach the store go to the workers.
        [](const FramedRequest &request) { return request.method == "GET" || request.method == "HEAD"; });
    return true;
}

void ContentServer::installRoutes()
{
    // The connection layer (HttpConnections) reads every request whole and
    // bounds it before the library sees it; the library parses and answers.
    m_http->set_payload_max_length(m_options.payloadMax);
    m_http->set_keep_alive_max_count(size_t(std::max(1, m_options.connections.maxRequestsPerConnection)));
    m_http->set_keep_alive_timeout(std::max<time_t>(1, time_t(m_options.connections.idleTimeout.count() / 1000)));

    const std::string anyPath = R"([\s\S]*)";
    m_http->Get(anyPath, [this](const httplib::Request &req, httplib::Response &res) { handleGet(req, res); });
    m_http->Post(anyPath, [this](const httplib::Request &req, httplib::Response &res) { handlePost(req, res); });

    // Answers that the library makes by itself (413, 404 for other methods,
    // a malformed request) get the same JSON error shape as ours.
    m_http->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request &, httplib::Response &res) {
            if (res.body.empty() && !res.content_provider_)
                fail(res, res.status, reasonPhrase(res.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    m_http->set_exception_handler([this](const httplib::Request &req, httplib::Response &res,
                                         std::exception_ptr ep) {
        std::string what = "unknown exception";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        m_log.line("halvane-content-server: error: " + loggable(req.target) + ": " + what);
        fail(res, 500, "internal error");
    });
    // Every request that reaches routing counts as busy until its log line,
    // which the library writes after the answer, also a failed one. The
    // count goes up before the stop flag is read, so a stop that finds no
    // busy request knows that later ones will see the flag.
    m_http->set_pre_routing_handler([this](const httplib::Request &, httplib::Response &res) {
        {
            std::lock_guard lock(m_busyMutex);
            ++m_busy;
        }
        t_busy = true;
        if (!m_stopping)
            return httplib::Server::HandlerResponse::Unhandled;
        res.set_header("Connection", "close");
        fail(res, 503, "the server is stopping");
        return httplib::Server::HandlerResponse::Handled;
    });
    m_http->set_logger([this](const httplib::Request &req, const httplib::Response &res) {
        logRequest(req, res);
        if (t_busy) {
            t_busy = false;
            std::lock_guard lock(m_busyMutex);
            if (--m_busy == 0)
                m_idle.notify_all();
        }
    });
}

int ContentServer::bind(std::string *error)
{
    if (m_options.port == 0) {
        m_port = m_http->bind_to_any_port(m_options.bind);
    } else {
        m_port = m_http->bind_to_port(m_options.bind, m_options.port) ? m_options.port : -1;
    }
    if (m_port < 0) {
        *error = "cannot listen on " + m_options.bind + " port " + std::to_string(m_options.port);
        return m_port;
    }
    // The library listens with a backlog of 5, so a burst of clients would
    // see dropped connection attempts and retry only after a second. Linux
    // takes a new backlog from a second listen() on the same socket.
    ::listen(static_cast<HttpServer &>(*m_http).socket(), SOMAXCONN);
    return m_port;
}

bool ContentServer::run()
{
    if (m_port < 0)
        return false;
    return m_connections->run(static_cast<HttpServer &>(*m_http).socket());
}

void ContentServer::beginStop()
{
    m_stopping = true;
    if (m_connections)
        m_connections->stop();
}

bool ContentServer::waitUntilIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_busyMutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_busy == 0; });
}

void ContentServer::logRequest(const httplib::Request &req, const httplib::Response &res)
{
    std::string bytes = res.get_header_value("Content-Length");
    if (bytes.empty())
        bytes = std::to_string(res.body.size());
    logLine(clientAddress(req), req.method, req.target, res.status, bytes);
}

void ContentServer::logLine(const std::string &client, const std::string &method, const std::string &target,
                            int status, const std::string &bytes)
{
    m_log.line(isoUtc(systemClock()()) + " " + (client.empty() ? "-" : client) + " " + loggable(method) + " "
               + loggable(target) + " " + std::to_string(status) + " " + bytes);
}

std::string ContentServer::clientAddress(const httplib::Request &req) const
{
    const auto &proxies = m_options.trustedProxies;
    if (proxies.empty() || std::find(proxies.begin(), proxies.end(), req.remote_addr) == proxies.end())
        return req.remote_addr;
    // Our proxy sets X-Real-IP to the address it was connected from; a
    // value that is not one address is not used.
    const std::string named(trimmed(req.get_header_value("X-Real-IP")));
    unsigned char parsed[sizeof(in6_addr)];
    if (::inet_pton(AF_INET, named.c_str(), parsed) == 1 || ::inet_pton(AF_INET6, named.c_str(), parsed) == 1)
        return named;
    return req.remote_addr;
}

std::string ContentServer::baseUrl(const httplib::Request &req) const
{
    if (!m_options.publicUrl.empty())
        return m_options.publicUrl;
    static const QRegularExpression validHost(
        QStringLiteral(R"(^(?:[A-Za-z0-9.\-]+|\[[0-9A-Fa-f:.]+\])(?::[0-9]{1,5})?$)"));
    const std::string host = req.get_header_value("Host");
    if (!host.empty() && host.size() < 256 && validHost.match(QString::fromStdString(host)).hasMatch())
        return "http://" + host;
    return "http://" + hostForUrl(m_options.bind) + ":" + std::to_string(m_port);
}

void ContentServer::handleGet(const httplib::Request &req, httplib::Response &res)
{
    if (req.path == "/") {
        if (!req.has_param("s"))
            return fail(res, 400, "name the operation with the query parameter s");
        return handleOperation(req, res);
    }
    if (startsWith(req.path, "/media/") && serveMedia(req, res))
        return;
    if (startsWith(req.path, "/lrc/") && serveTranscript(req, res))
        return;
    serveStatic(req, res);
}

void ContentServer::handlePost(const httplib::Request &req, httplib::Response &res)
{
    if (req.path != "/" || !req.has_param("s"))
        return fail(res, 404, "operations are posted to /?s=<operation>");
    handleOperation(req, res);
}

void ContentServer::handleOperation(const httplib::Request &req, httplib::Response &res)
{
    const std::string op = req.get_param_value("s");
    const bool isGet = req.method == "GET" || req.method == "HEAD";
    auto wrongMethod = [&](const char *allowed) {
        res.set_header("Allow", allowed);
        fail(res, 405, op + " is sent with " + allowed);
    };

    for (const AudioSource &source : kAudioSources) {
        if (op == source.operation) {
            if (!isGet)
                return wrongMethod("GET");
            return answerEncoded(req, res, listAnswer(source, baseUrl(req)));
        }
    }
    if (op == "Message.Version.Number") {
        if (!isGet)
            return wrongMethod("GET");
        return answer(res, QString::fromStdString(m_options.versionAnswer));
    }
    if (op == "Message.Listened.Save" || op == "Message.Listened.Get" || op == "Message.Audiobook.Get") {
        if (req.method != "POST")
            return wrongMethod("POST");
        if (op == "Message.Listened.Save")
            return saveListened(req, res);
        if (op == "Message.Listened.Get")
            return getListened(req, res);
        return getAudiobook(req, res);
    }
    fail(res, 404, "unknown operation " + op);
}

std::shared_ptr<const EncodedBody> ContentServer::listAnswer(const AudioSource &source, const std::string &base)
{
    const std::string key = std::string(source.key) + ' ' + base;
    {
        std::lock_guard lock(m_listAnswersMutex);
        if (const auto it = m_listAnswers.find(key); it != m_listAnswers.end())
            return it->second;
    }
    auto made = std::make_shared<const EncodedBody>(
        envelope(m_catalogues.at(source.key).listJson(QString::fromStdString(base), QLatin1String(source.key))));
    std::lock_guard lock(m_listAnswersMutex);
    // The Host header decides the base address, so bound what clients can
    // make us remember. An answer being sent keeps its own bytes alive.
    if (m_listAnswers.size() >= kListAnswersKept)
        m_listAnswers.clear();
    return m_listAnswers.try_emplace(key, std::move(made)).first->second;
}

void ContentServer::saveListened(const httplib::Request &req, httplib::Response &res)
{
    const auto body = bodyObject(req, res);
    if (!body)
        return;
    // userid identifies this upload only; see ListenedStore for why a save
    // never reuses it or an older code.
    if (!textMember(*body, "userid", res))
        return;
    const auto list = textMember(*body, "list", res);
    if (!list)
        return;
    const std::string text = list->toStdString();
    if (!isListenedList(text, m_options.maxListNumbers))
        return fail(res, 400,
                    "list must be at most " + std::to_string(m_options.maxListNumbers)
                        + " catalogue numbers joined by \",\"");
    const std::string client = HttpConnections::addressKey(clientAddress(req));
    const std::int64_t now = m_clock();
    if (const std::int64_t wait = m_saves->retryAfter(client, now))
        return tooMany(res, wait, "too many saves from this address; try again later");
    m_saves->record(client, now);
    const auto saved = m_store->save(text);
    if (saved.full)
        return fail(res, 507, "the store is full for today");
    if (!saved.code) {
        m_log.line("halvane-content-server: error: " + saved.error);
        return fail(res, 500, "the listening record could not be stored");
    }
    answer(res, QJsonObject{{"id", QString::fromStdString(*saved.code)}});
}

void ContentServer::getListened(const httplib::Request &req, httplib::Response &res)
{
    const auto body = bodyObject(req, res);
    if (!body)
        return;
    const auto code = textMember(*body, "userid", res);
    if (!code)
        return;
    // Codes cannot be found by trying: an address that failed too often is
    // not even looked up (so a right guess then tells nothing) until its
    // window has passed.
    const std::string client = HttpConnections::addressKey(clientAddress(req));
    const std::int64_t now = m_clock();
    if (const std::int64_t wait = m_failedLookups->retryAfter(client, now))
        return tooMany(res, wait, "too many failed lookups from this address; try again later");
    const auto found = m_store->get(code->toStdString());
    if (!found.ok) {
        m_log.line("halvane-content-server: error: " + found.error);
        return fail(res, 500, "the listening record could not be read");
    }
    if (!found.list)
        m_failedLookups->record(client, now);
    answer(res, QJsonObject{{"list", found.list ? QJsonValue(QString::fromStdString(*found.list))
                                                : QJsonValue(QJsonValue::Null)}});
}

void ContentServer::getAudiobook(const httplib::Request &req, httplib::Response &res)
{
    const auto body = bodyObject(req, res);
    if (!body)
        return;
    const auto number = textMember(*body, "number", res);
    if (!number)
        return;
    const CatalogueEntry *entry = m_catalogues.at(kTranscriptSource).find(*number);
    if (!entry || entry->transcript.isEmpty())
        return fail(res, 404, "no transcript for " + number->toStdString());
    const QString base = QString::fromStdString(baseUrl(req));
    answer(res, QJsonObject{
                    {"url1", transcriptUrl(base, entry->number, false)},
                    {"url2", entry->extension.isEmpty() ? QString() : transcriptUrl(base, entry->number, true)},
                });
}

bool ContentServer::serveMedia(const httplib::Request &req, httplib::Response &res)
{
    // /media/<source>/<number>.mp3
    const std::string rest = req.path.substr(std::string_view("/media/").size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return false;
    const auto catalogue = m_catalogues.find(rest.substr(0, slash));
    std::string name = rest.substr(slash + 1);
    if (catalogue == m_catalogues.end() || name.size() <= 4 || name.substr(name.size() - 4) != ".mp3")
        return false;
    name.resize(name.size() - 4);
    const CatalogueEntry *entry = catalogue->second.find(QString::fromStdString(name));
    if (!entry)
        return false;
    serveFile(req, res, entry->audio.toStdString());
    return true;
}

bool ContentServer::serveTranscript(const httplib::Request &req, httplib::Response &res)
{
    // /lrc/<number>.lrc and /lrc/<number>-ext.lrc
    std::string name = req.path.substr(std::string_view("/lrc/").size());
    if (name.size() <= 4 || name.substr(name.size() - 4) != ".lrc")
        return false;
    name.resize(name.size() - 4);
    const Catalogue &catalogue = m_catalogues.at(kTranscriptSource);
    if (const CatalogueEntry *entry = catalogue.find(QString::fromStdString(name));
        entry && !entry->transcript.isEmpty()) {
        serveFile(req, res, entry->transcript.toStdString());
        return true;
    }
    constexpr std::string_view ext = "-ext";
    if (name.size() > ext.size() && std::string_view(name).substr(name.size() - ext.size()) == ext) {
        name.resize(name.size() - ext.size());
        if (const CatalogueEntry *entry = catalogue.find(QString::fromStdString(name));
            entry && !entry->extension.isEmpty()) {
            serveFile(req, res, entry->extension.toStdString());
            return true;
        }
    }
    return false;
}

void ContentServer::serveStatic(const httplib::Request &req, httplib::Response &res)
{
    serveLookup(req, res, m_root->resolveUrlPath(req.path));
}

void ContentServer::serveFile(const httplib::Request &req, httplib::Response &res, const std::string &relative)
{
    serveLookup(req, res, m_root->resolveRelative(relative));
}

void ContentServer::serveLookup(const httplib::Request &req, httplib::Response &res,
                                const ContentRoot::Lookup &lookup)
{
    if (lookup.status == ContentRoot::Status::Forbidden)
        return fail(res, 403, "outside the content directory");
    if (lookup.status == ContentRoot::Status::NotFound)
        return fail(res, 404, "not found");

    const int fd = ::open(lookup.file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return fail(res, 404, "not found");
    }
    auto file = std::make_shared<FileHandle>(fd);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::string type = mimeTypeFor(lookup.file);
    res.set_header("Accept-Ranges", "bytes");

    const FileValidators validators = fileValidators(size, std::int64_t(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                                                     systemClock()() / 1000);
    res.set_header("ETag", validators.etag);
    res.set_header("Last-Modified", validators.lastModified);

    // The connection layer hands the client's Range header over under another
    // name, so that the library neither applies nor refuses it by itself.
    // A Range under an If-Range that no longer holds is ignored: the client's
    // first part is of another file, so it gets the whole new one.
    ByteRange range;
    if (const auto rangeHeader = wholeHeader(req, kForwardedRangeHeader)) {
        const auto ifRange = wholeHeader(req, "If-Range");
        if (!req.has_header("If-Range") || (ifRange && ifRangeHolds(*ifRange, validators)))
            range = parseByteRange(*rangeHeader, size);
    }
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return fail(res, 416, "range not satisfiable");
    }
    std::uint64_t first = 0;
    std::uint64_t length = size;
    res.status = 200;
    if (range.kind == ByteRange::Kind::Partial) {
        first = range.first;
        length = range.length;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1)
                                            + "/" + std::to_string(size));
    }
    if (length == 0) {
        res.set_content(std::string(), type);
        return;
    }
    // The library compresses text on the fly; recordings and pictures go as
    // they are, so a connection thread sends them from the page cache.
    const bool asIs = type.rfind("audio/", 0) == 0 || type.rfind("image/", 0) == 0;
    res.set_content_provider(
        static_cast<size_t>(length), type,
        [file, first, asIs](size_t offset, size_t wanted, httplib::DataSink &sink) {
            if (asIs) {
                if (const size_t sent = HttpConnections::sendFile(file->fd, first + offset, wanted))
                    return sink.write(HttpConnections::sentMarker(), sent);
            }
            char buffer[64 * 1024];
            const size_t n = std::min(wanted, sizeof buffer);
            const ssize_t got = ::pread(file->fd, buffer, n, static_cast<off_t>(first + offset));
            if (got <= 0)
                return false;
            return sink.write(buffer, static_cast<size_t>(got));
        });
}

} // namespace halvane::server
