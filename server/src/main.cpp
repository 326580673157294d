// halvane-content-server: the content server and media host that Halvane
// talks to during development, demos and tests.

#include "ContentServer.h"
#include "NginxMap.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <sys/resource.h>
#include <string>
#include <thread>

using namespace halvane::server;

namespace {

const char *kName = "halvane-content-server";

std::string defaultStorePath()
{
    std::string base;
    if (const char *state = std::getenv("XDG_STATE_HOME"); state && *state)
        base = state;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/state";
    else
        base = "/tmp";
    return base + "/halvane-content-server/listened.sqlite";
}

void printHelp()
{
    std::printf(
        "Usage: %s [options]\n"
        "\n"
        "Serves Halvane's catalogue, listening-record transfer and transcript\n"
        "operations on \"/?s=<operation>\", and the files of a content directory\n"
        "(recordings, transcripts, images) with HTTP range requests.\n"
        "\n"
        "Options:\n"
        "  --bind ADDR            address to listen on (default 127.0.0.1)\n"
        "  --port N               port to listen on (default 8731; 0 lets the system choose)\n"
        "  --content DIR          content directory (default: the demo content of this build,\n"
        "                         %s)\n"
        "  --store FILE|URI       where uploaded listening records are kept: a SQLite file (default\n"
        "                         $XDG_STATE_HOME/halvane-content-server/listened.sqlite, or\n"
        "                         ~/.local/state/... without XDG_STATE_HOME; \":memory:\" keeps\n"
        "                         nothing after exit), or a PostgreSQL database named by a\n"
        "                         postgresql://USER[:PASSWORD]@HOST[:PORT]/DB address, which\n"
        "                         several servers can share. Records expire at 00:00 UTC.\n"
        "  --public-url URL       base address written into catalogue and transcript addresses\n"
        "                         (default: http:// and the request's Host header)\n"
        "  --version-answer TEXT  the answer to Message.Version.Number (default 1.0.0)\n"
        "  --threads N            worker threads, each answering one request at a time\n"
        "                         (default 32)\n"
        "  --max-body BYTES       largest accepted request body, chunked or not (default 262144)\n"
        "  --log FILE             append the request log to FILE instead of standard output\n"
        "  --clock-file FILE      for tests: read the current time, in milliseconds since\n"
        "                         1970-01-01 00:00 UTC, from FILE whenever it is needed\n"
        "  --write-nginx-map FILE write the addresses of the content directory's recordings and\n"
        "                         transcripts as an nginx map (\"-\": standard output) and exit\n"
        "                         (see deploy/README.md)\n"
        "  --help                 show this text\n"
        "\n"
        "Limits per client (see the README):\n"
        "  --header-timeout MS    request line and headers must arrive within MS (default 10000)\n"
        "  --body-timeout MS      the body must arrive within MS after them (default 30000)\n"
        "  --idle-timeout MS      a kept connection without a request is closed (default 5000)\n"
        "  --max-headers N        header lines per request (default 100)\n"
        "  --max-header-bytes N   bytes of request line and headers (default 32768)\n"
        "  --max-connections N    open connections in all (default 4096)\n"
        "  --max-connections-per-address N\n"
        "                         open connections from one address, or IPv6 /64 (default 256)\n"
        "  --workers-per-address N\n"
        "                         workers that one address may keep busy (default: half the threads)\n"
        "  --max-failed-lookups N failed Message.Listened.Get per address and minute; more get 429\n"
        "                         (default 10)\n"
        "  --max-saves N          Message.Listened.Save per address and hour; more get 429\n"
        "                         (default 60)\n"
        "  --store-max-entries N  listening records kept per day at most; more saves get 507\n"
        "                         (default 100000)\n"
        "  --store-max-bytes N    bytes of listening records kept per day at most (default 67108864)\n"
        "  --max-list N           numbers in one saved list at most (default 10000)\n"
        "  --trusted-proxy ADDR   a reverse proxy of ours (repeatable): its requests count against\n"
        "                         the address it names in X-Real-IP (see deploy/README.md)\n"
        "\n"
        "On start one line goes to standard output: \"%s: listening on http://ADDR:PORT\".\n"
        "Then one line per request: time, client, method, target, status, bytes.\n"
        "SIGINT and SIGTERM stop the server; it then exits with status 0.\n",
        kName, HALVANE_DEFAULT_CONTENT_DIR, kName);
}

[[noreturn]] void usageError(const std::string &message)
{
    std::fprintf(stderr, "%s: %s (see --help)\n", kName, message.c_str());
    std::exit(2);
}

bool parseInt(const std::string &text, long long min, long long max, long long &out)
{
    try {
        std::size_t used = 0;
        out = std::stoll(text, &used);
        return used == text.size() && out >= min && out <= max;
    } catch (...) {
        return false;
    }
}

} // namespace

int main(int argc, char **argv)
{
    ServerOptions options;
    options.contentDir = HALVANE_DEFAULT_CONTENT_DIR;
    options.storePath = defaultStorePath();
    std::string logFile;
    std::string clockFile;
    std::string nginxMapFile;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printHelp();
            return 0;
        }
        static const char *const valued[] = {"--bind", "--port", "--content", "--store", "--public-url",
                                             "--version-answer", "--threads", "--max-body", "--log",
                                             "--clock-file", "--header-timeout", "--body-timeout",
                                             "--idle-timeout", "--max-headers", "--max-header-bytes",
                                             "--max-connections", "--max-connections-per-address",
                                             "--workers-per-address", "--max-failed-lookups", "--max-saves",
                                             "--store-max-entries", "--store-max-bytes", "--max-list",
                                             "--trusted-proxy", "--write-nginx-map"};
        if (std::find(std::begin(valued), std::end(valued), arg) == std::end(valued))
            usageError("unknown option " + arg);
        if (i + 1 >= argc)
            usageError(arg + " needs a value");
        const std::string value = argv[++i];
        long long n = 0;
        if (arg == "--bind") {
            options.bind = value;
        } else if (arg == "--port") {
            if (!parseInt(value, 0, 65535, n))
                usageError("--port needs a number from 0 to 65535");
            options.port = int(n);
        } else if (arg == "--content") {
            options.contentDir = value;
        } else if (arg == "--store") {
            options.storePath = value;
        } else if (arg == "--public-url") {
            std::string url = value;
            while (!url.empty() && url.back() == '/')
                url.pop_back();
            if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
                usageError("--public-url needs an http:// or https:// address");
            options.publicUrl = url;
        } else if (arg == "--version-answer") {
            options.versionAnswer = value;
        } else if (arg == "--threads") {
            if (!parseInt(value, 1, 1024, n))
                usageError("--threads needs a number from 1 to 1024");
            options.threads = int(n);
        } else if (arg == "--max-body") {
            if (!parseInt(value, 1, 64ll << 20, n))
                usageError("--max-body needs a number of bytes from 1 to 67108864");
            options.payloadMax = std::size_t(n);
        } else if (arg == "--header-timeout" || arg == "--body-timeout" || arg == "--idle-timeout") {
            if (!parseInt(value, 1, 3600 * 1000, n))
                usageError(arg + " needs milliseconds from 1 to 3600000");
            auto &field = arg == "--header-timeout" ? options.connections.headerTimeout
                : arg == "--body-timeout"           ? options.connections.bodyTimeout
                                                    : options.connections.idleTimeout;
            field = std::chrono::milliseconds(n);
        } else if (arg == "--max-headers") {
            if (!parseInt(value, 1, 10000, n))
                usageError("--max-headers needs a number from 1 to 10000");
            options.connections.maxHeaders = std::size_t(n);
        } else if (arg == "--max-header-bytes") {
            if (!parseInt(value, 256, 1 << 20, n))
                usageError("--max-header-bytes needs a number from 256 to 1048576");
            options.connections.maxHeaderBytes = std::size_t(n);
        } else if (arg == "--max-connections" || arg == "--max-connections-per-address") {
            if (!parseInt(value, 1, 1 << 20, n))
                usageError(arg + " needs a number from 1 to 1048576");
            (arg == "--max-connections" ? options.connections.maxConnections
                                        : options.connections.maxConnectionsPerAddress) = int(n);
        } else if (arg == "--workers-per-address") {
            if (!parseInt(value, 1, 1024, n))
                usageError("--workers-per-address needs a number from 1 to 1024");
            options.workersPerAddress = int(n);
        } else if (arg == "--max-failed-lookups" || arg == "--max-saves" || arg == "--max-list") {
            if (!parseInt(value, 1, 1 << 30, n))
                usageError(arg + " needs a positive number");
            (arg == "--max-failed-lookups" ? options.failedLookupsPerMinute
             : arg == "--max-saves"        ? options.savesPerHour
                                           : options.maxListNumbers) = int(n);
        } else if (arg == "--store-max-entries" || arg == "--store-max-bytes") {
            if (!parseInt(value, 1, 1ll << 40, n))
                usageError(arg + " needs a positive number");
            (arg == "--store-max-entries" ? options.storeMaxEntries : options.storeMaxBytes) = n;
        } else if (arg == "--write-nginx-map") {
            nginxMapFile = value;
        } else if (arg == "--trusted-proxy") {
            options.trustedProxies.push_back(value);
        } else if (arg == "--log") {
            logFile = value;
        } else if (arg == "--clock-file") {
            clockFile = value;
        }
    }

    if (!nginxMapFile.empty()) {
        std::string map;
        std::vector<std::string> skipped;
        std::string error;
        if (!nginxMediaMap(options.contentDir, &map, &skipped, &error)) {
            std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
            return 1;
        }
        for (const std::string &path : skipped)
            std::fprintf(stderr, "%s: %s is left out of the map: its number or file needs characters nginx "
                         "cannot be given here\n", kName, path.c_str());
        FILE *out = nginxMapFile == "-" ? stdout : std::fopen(nginxMapFile.c_str(), "w");
        if (!out || std::fwrite(map.data(), 1, map.size(), out) != map.size()
            || (out != stdout ? std::fclose(out) : std::fflush(out)) != 0) {
            std::fprintf(stderr, "%s: cannot write %s\n", kName, nginxMapFile.c_str());
            return 1;
        }
        return 0;
    }

    // Every connection is a descriptor: take what the system allows, and keep
    // some for the store, the log and the files being sent.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        if (files.rlim_cur < files.rlim_max && files.rlim_max != RLIM_INFINITY) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
            ::getrlimit(RLIMIT_NOFILE, &files);
        }
        const long long usable = static_cast<long long>(files.rlim_cur) - 64 - 2ll * options.threads;
        if (usable < options.connections.maxConnections)
            options.connections.maxConnections = int(std::max(16ll, usable));
    }

    // A client that goes away mid-answer must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Stop signals are taken by one thread with sigwait(); block them before
    // any other thread exists so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1); // internal: wakes the waiter at the end
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Log log;
    std::string error;
    if (!logFile.empty() && !log.openFile(logFile, &error)) {
        std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
        return 1;
    }
    Clock clock = clockFile.empty()
        ? systemClock()
        : fileClock(clockFile, [&log](const std::string &message) { log.line(std::string(kName) + ": " + message); });

    if (options.storePath != ":memory:" && !ListenedStore::isPostgresLocation(options.storePath)) {
        std::error_code ec;
        const auto parent = std::filesystem::path(options.storePath).parent_path();
        if (!parent.empty())
            std::filesystem::create_directories(parent, ec);
    }

    ContentServer server(options, clock, log);
    int port = -1;
    if (!server.setUp(&error) || (port = server.bind(&error)) < 0) {
        std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
        return 1;
    }
    std::printf("%s: listening on http://%s:%d\n", kName, ContentServer::hostForUrl(options.bind).c_str(), port);
    std::fflush(stdout);

    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        if (signal == SIGUSR1)
            return; // run() ended by itself
        server.beginStop();
        if (!server.waitUntilIdle(std::chrono::seconds(10)))
            log.line(std::string(kName) + ": stopping with requests still unanswered");
        server.closeStore();
        log.line(std::string(kName) + ": stopped");
        // Every answer is written and the store is closed. Idle kept-alive
        // connections (closed after --idle-timeout) have nothing left to
        // finish, so the connection layer is not waited for.
        std::_Exit(0);
    });

    server.run();
    if (server.stopRequested()) {
        waiter.join(); // ends the process
        return 0;
    }
    pthread_kill(waiter.native_handle(), SIGUSR1);
    waiter.join();
    std::fprintf(stderr, "%s: the server stopped unexpectedly\n", kName);
    return 1;
}
