// halvane-content-server: the content server and media host that Halvane
// talks to during development, demos and tests.

#include "ContentServer.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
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
        "  --store FILE           SQLite file for uploaded listening records (default\n"
        "                         $XDG_STATE_HOME/halvane-content-server/listened.sqlite, or\n"
        "                         ~/.local/state/... without XDG_STATE_HOME; \":memory:\" keeps\n"
        "                         nothing after exit). Records expire at 00:00 UTC.\n"
        "  --public-url URL       base address written into catalogue and transcript addresses\n"
        "                         (default: http:// and the request's Host header)\n"
        "  --version-answer TEXT  the answer to Message.Version.Number (default 1.0.0)\n"
        "  --threads N            worker threads, one per open connection (default 32)\n"
        "  --max-body BYTES       largest accepted request body (default 262144)\n"
        "  --log FILE             append the request log to FILE instead of standard output\n"
        "  --clock-file FILE      for tests: read the current time, in milliseconds since\n"
        "                         1970-01-01 00:00 UTC, from FILE whenever it is needed\n"
        "  --help                 show this text\n"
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

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printHelp();
            return 0;
        }
        static const char *const valued[] = {"--bind", "--port", "--content", "--store", "--public-url",
                                             "--version-answer", "--threads", "--max-body", "--log",
                                             "--clock-file"};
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
        } else if (arg == "--log") {
            logFile = value;
        } else if (arg == "--clock-file") {
            clockFile = value;
        }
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

    if (options.storePath != ":memory:") {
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
        // Every answer is written and the store is closed. Worker threads that
        // still wait on idle kept-alive connections (up to their 5 s timeout)
        // have nothing left to finish, so they are not joined.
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
