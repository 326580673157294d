// Starts the server as a test does, says the server's process and port on
// standard output, and is killed at once: nothing of it gets to stop the
// server (as a test that crashes or that its runner kills).

#include "ContentServerProcess.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ContentServerProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("%lld %u\n", static_cast<long long>(server.processId()), unsigned(server.port()));
    std::fflush(stdout);
    std::raise(SIGKILL);
    return 0;
}
