#pragma once

#include "AddressLimiter.h"
#include "Catalogue.h"
#include "Clock.h"
#include "EncodedBody.h"
#include "HttpConnections.h"
#include "ListenedStore.h"
#include "Log.h"
#include "MediaFiles.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace halvane::server {

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int port = 8731; // 0: the system chooses
    std::string contentDir;
    std::string storePath; // a SQLite file, or a postgresql:// address (see ListenedStore)
    std::string publicUrl; // without a trailing slash; empty: from the Host header
    std::string versionAnswer = "1.0.0";
    int threads = 32;
    std::size_t payloadMax = 256 * 1024; // every request body, chunked or not
    // What one client may cost: deadlines, header bounds, connections and
    // workers per address (see HttpConnections). threads and payloadMax
    // above override the fields of the same meaning.
    ConnectionLimits connections;
    int workersPerAddress = 0; // 0: half the threads
    // Failed Message.Listened.Get lookups per address and minute; more get 429.
    int failedLookupsPerMinute = 10;
    // Message.Listened.Save requests per address and hour; more get 429.
    int savesPerHour = 60;
    // Live listening records at most (count and bytes of list text).
    std::int64_t storeMaxEntries = 100000;
    std::int64_t storeMaxBytes = 64ll << 20;
    // Numbers in one saved list at most.
    int maxListNumbers = 10000;
    // Peers (addresses as written, e.g. "127.0.0.1") that are our own
    // reverse proxies: their requests count against the limits of the
    // address they name in X-Real-IP, not their own.
    std::vector<std::string> trustedProxies;
};

// The content server and media host in one: the JSON operations on "/?s=...",
// each catalogue entry's recording under /media/<source>/<number>.mp3, its
// transcripts under /lrc/<number>.lrc and /lrc/<number>-ext.lrc, and every
// other file of the content directory under its own path.
class ContentServer {
public:
    ContentServer(ServerOptions options, Clock clock, Log &log);
    ~ContentServer();

    // Reads the catalogues and opens the store.
    bool setUp(std::string *error);
    // Returns the bound port, or -1.
    int bind(std::string *error);
    // Serves until beginStop(); false when serving could not start.
    bool run();

    // Stopping, from any thread: beginStop() closes the listening socket and
    // answers whatever still arrives on open connections with 503;
    // waitUntilIdle() then waits for the requests being handled to finish.
    // Connections that merely idle between requests are not waited for.
    void beginStop();
    bool stopRequested() const { return m_stopping; }
    bool waitUntilIdle(std::chrono::milliseconds timeout);
    void closeStore()
    {
        if (m_store)
            m_store->close();
    }

    // How the bind address is written in a URL ("[::1]" for IPv6).
    static std::string hostForUrl(const std::string &bind);

private:
    void installRoutes();
    void handleGet(const httplib::Request &req, httplib::Response &res);
    void handlePost(const httplib::Request &req, httplib::Response &res);
    void handleOperation(const httplib::Request &req, httplib::Response &res);
    void saveListened(const httplib::Request &req, httplib::Response &res);
    void getListened(const httplib::Request &req, httplib::Response &res);
    void getAudiobook(const httplib::Request &req, httplib::Response &res);
    // A list operation's whole answer for one base address, made at its first
    // request and kept with its compressed forms.
    std::shared_ptr<const EncodedBody> listAnswer(const AudioSource &source, const std::string &base);
    bool serveMedia(const httplib::Request &req, httplib::Response &res);
    bool serveTranscript(const httplib::Request &req, httplib::Response &res);
    void serveStatic(const httplib::Request &req, httplib::Response &res);
    void serveFile(const httplib::Request &req, httplib::Response &res, const std::string &relative);
    void serveLookup(const httplib::Request &req, httplib::Response &res, const ContentRoot::Lookup &lookup);
    std::string baseUrl(const httplib::Request &req) const;
    // The listener's address: the peer, or what a trusted proxy names.
    std::string clientAddress(const httplib::Request &req) const;
    void logRequest(const httplib::Request &req, const httplib::Response &res);
    void logLine(const std::string &client, const std::string &method, const std::string &target, int status,
                 const std::string &bytes);

    ServerOptions m_options;
    Clock m_clock;
    Log &m_log;
    std::optional<ContentRoot> m_root;
    std::map<std::string, Catalogue> m_catalogues; // by source key
    static constexpr std::size_t kListAnswersKept = 48;
    std::mutex m_listAnswersMutex;
    std::map<std::string, std::shared_ptr<const EncodedBody>> m_listAnswers; // by "<source key> <base address>"
    std::unique_ptr<ListenedStore> m_store;
    std::unique_ptr<httplib::Server> m_http;
    std::unique_ptr<HttpConnections> m_connections;
    std::unique_ptr<AddressLimiter> m_failedLookups;
    std::unique_ptr<AddressLimiter> m_saves;
    int m_port = -1;

    std::atomic<bool> m_stopping{false};
    std::mutex m_busyMutex;
    std::condition_variable m_idle;
    int m_busy = 0; // requests between routing and their log line

};

} // namespace halvane::server
