// The content server beside nginx on the same machine, with wrk as the
// load: 64 clients on kept-alive connections for 20 s per side (by default),
// in alternating rounds so that the machine's other load falls on both alike.
//
//   bench_server_nginx [--seconds S] [--clients N] [--rounds R] [--threads T]
//
// 1. The catalogue list as the app asks for it (Accept-Encoding: gzip, what
//    Qt sends): the server's answer, beside nginx serving the very same bytes
//    as a static file. Requests per second and p99 latency.
// 2. The same without compression.
// 3. A 1 MB range of a recording (Range: bytes=0-1048575 of a 128 kbps
//    message): the server, beside nginx serving it through the deployment's
//    configuration (deploy/nginx-halvane.conf). Throughput in MB/s and p99.
//
// Prints both sides and the ratios nginx / server: the list's request rate
// should be at least nginx's (ratio at most 1), the range throughput within
// 1.25x. Needs wrk and
// nginx (Debian packages; scripts/deps.sh installs them).

#include "ContentServerProcess.h"
#include "FreePort.h"
#include "NginxProcess.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace {

// Command-line settings, each clamped in main: seconds is the total wrk time each side gets per
// comparison, split evenly over rounds; clients and threads go straight to wrk's -c and -t.
struct Options {
    int seconds = 20;
    int clients = 64;
    int rounds = 4;
    int threads = 2;
};

// Figures of one wrk run, or the running sums inside a Pair: rates are per second as wrk reports
// them, p99Ms is in milliseconds, and ok is set only once every part of the summary was parsed.
struct Figures {
    double requestsPerSecond = 0;
    double bytesPerSecond = 0;
    double p99Ms = 0;
    qint64 errors = 0; // socket errors and answers other than 2xx/3xx
    bool ok = false;
};

// Converts one wrk latency figure to milliseconds; "ms" and any unrecognised unit pass through, so
// "1.50s" gives 1500 and "850.00us" gives 0.85.
double toMs(const QString &value, const QString &unit)
{
    const double v = value.toDouble();
    if (unit == u"us")
        return v / 1000;
    if (unit == u"s")
        return v * 1000;
    if (unit == u"m")
        return v * 60000;
    return v;
}

// Converts wrk's Transfer/sec figure to bytes in powers of 1024, so "12.50MB" gives 13107200; a
// plain "B" passes through. printPair later divides by 1e6, so its MB/s are decimal.
double toBytes(const QString &value, const QString &unit)
{
    const double v = value.toDouble();
    if (unit == u"KB")
        return v * 1024;
    if (unit == u"MB")
        return v * 1024 * 1024;
    if (unit == u"GB")
        return v * 1024 * 1024 * 1024;
    return v;
}

// One wrk run; its own summary read back.
Figures runWrk(const Options &o, int seconds, const QString &url, const QStringList &headers)
{
    // Returned with ok false on any failure, so callers still average it in as zeros.
    Figures f;
    // --latency makes wrk print the percentile table that the 99% pattern reads; the 5 s timeout
    // counts slow answers as timeout errors instead of letting them hang.
    QStringList args{QStringLiteral("-t%1").arg(o.threads), QStringLiteral("-c%1").arg(o.clients),
                     QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency"),
                     QStringLiteral("--timeout"), QStringLiteral("5s")};
    for (const QString &h : headers)
        args << QStringLiteral("-H") << h;
    args << url;
    QProcess wrk;
    // Merged channels, so the error dump below shows whatever wrk wrote on either stream.
    wrk.setProcessChannelMode(QProcess::MergedChannels);
    wrk.start(QStringLiteral("wrk"), args);
    // Allows 30 s beyond the run itself for start-up and the summary; on timeout the process is
    // killed and reaped before returning.
    if (!wrk.waitForFinished((seconds + 30) * 1000)) {
        wrk.kill();
        wrk.waitForFinished(-1);
        std::fprintf(stderr, "bench_server_nginx: wrk did not finish\n");
        return f;
    }
    const QString out = QString::fromUtf8(wrk.readAll());
    const auto rate = QRegularExpression(QStringLiteral(R"(Requests/sec:\s+([0-9.]+))")).match(out);
    const auto transfer = QRegularExpression(QStringLiteral(R"(Transfer/sec:\s+([0-9.]+)([KMG]?B))")).match(out);
    // Anchored on a newline and indentation so it matches the 99% row of the latency distribution;
    // the unit group feeds toMs.
    const auto p99 = QRegularExpression(QStringLiteral(R"(\n\s+99%\s+([0-9.]+)(us|ms|s|m)\b)")).match(out);
    if (!rate.hasMatch() || !transfer.hasMatch() || !p99.hasMatch()) {
        std::fprintf(stderr, "bench_server_nginx: unexpected wrk output:\n%s\n", qPrintable(out));
        return f;
    }
    f.requestsPerSecond = rate.captured(1).toDouble();
    f.bytesPerSecond = toBytes(transfer.captured(1), transfer.captured(2));
    f.p99Ms = toMs(p99.captured(1), p99.captured(2));
    // Both error lines appear only when wrk has something to report, so their absence leaves
    // errors at zero rather than failing the run.
    const auto non2xx = QRegularExpression(QStringLiteral(R"(Non-2xx or 3xx responses:\s+(\d+))")).match(out);
    if (non2xx.hasMatch())
        f.errors += non2xx.captured(1).toLongLong();
    const auto socket = QRegularExpression(
                            QStringLiteral(R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))"))
                            .match(out);
    if (socket.hasMatch())
        for (int i = 1; i <= 4; ++i)
            f.errors += socket.captured(i).toLongLong();
    f.ok = true;
    return f;
}

// Both sides in alternating rounds; rates are averaged, p99 is the median
// of the rounds' p99 (the worst is printed too).
struct Pair {
    // After compare these hold averaged rates, summed error counts and the median p99 of the
    // rounds.
    Figures server;
    Figures nginx;
    double serverWorstP99 = 0;
    double nginxWorstP99 = 0;
};

// Runs wrk rounds times against each URL with the same headers and folds the runs into a Pair.
Pair compare(const Options &o, const QString &serverUrl, const QString &nginxUrl, const QStringList &headers)
{
    Pair pair;
    QList<double> serverP99;
    QList<double> nginxP99;
    // Each run gets an equal slice of the total: 20 s over 4 rounds gives 5 s per run, so each
    // side still runs 20 s in all; integer division drops a remainder, and a slice never falls
    // below 1 s.
    const int roundSeconds = std::max(1, o.seconds / o.rounds);
    for (int round = 0; round < o.rounds; ++round) {
        // Who goes first alternates too.
        for (int side = 0; side < 2; ++side) {
            // True on side 0 of even rounds and side 1 of odd rounds: round 0 runs server then
            // nginx, round 1 nginx then server, and so on.
            const bool serverTurn = (side == 0) == (round % 2 == 0);
            const Figures f = runWrk(o, roundSeconds, serverTurn ? serverUrl : nginxUrl, headers);
            Figures &sum = serverTurn ? pair.server : pair.nginx;
            (serverTurn ? serverP99 : nginxP99) << f.p99Ms;
            // Dividing each run by rounds before adding yields the mean directly; a failed run
            // adds zero and so lowers the mean.
            sum.requestsPerSecond += f.requestsPerSecond / o.rounds;
            sum.bytesPerSecond += f.bytesPerSecond / o.rounds;
            sum.errors += f.errors;
            // On round 0 the earlier value is ignored, since ok starts false; afterwards it stays
            // true only while every run of that side succeeded.
            sum.ok = (round == 0 || sum.ok) && f.ok;
        }
    }
    auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        // Works on a sorted copy; with four rounds the median is the mean of the second and third
        // values, with three it is the middle one, and an empty list gives 0.
        return v.isEmpty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    pair.server.p99Ms = median(serverP99);
    pair.nginx.p99Ms = median(nginxP99);
    pair.serverWorstP99 = serverP99.isEmpty() ? 0 : *std::max_element(serverP99.begin(), serverP99.end());
    pair.nginxWorstP99 = nginxP99.isEmpty() ? 0 : *std::max_element(nginxP99.begin(), nginxP99.end());
    return pair;
}

QString uptime()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    // Fields 0 to 2 of /proc/loadavg are the 1, 5 and 15 minute load averages; "?" where the file
    // cannot be opened.
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : QStringLiteral("?");
}

// Prints both sides and the nginx / server ratio against target; throughput switches the measure
// from requests per second to bytes per second.
void printPair(const char *what, const Pair &p, bool throughput, double target)
{
    auto side = [throughput](const Figures &f, double worst) {
        return throughput ? QStringLiteral("%1 MB/s (%2 req/s), p99 %3 ms (worst %4)")
                                .arg(f.bytesPerSecond / 1e6, 0, 'f', 1)
                                .arg(f.requestsPerSecond, 0, 'f', 0)
                                .arg(f.p99Ms, 0, 'f', 2)
                                .arg(worst, 0, 'f', 2)
                          : QStringLiteral("%1 req/s, p99 %2 ms (worst %3)")
                                .arg(f.requestsPerSecond, 0, 'f', 0)
                                .arg(f.p99Ms, 0, 'f', 2)
                                .arg(worst, 0, 'f', 2);
    };
    // The divisor is at least 1, so a server side that measured nothing gives a large ratio
    // instead of a division by zero; nginx at 30000 req/s against the server at 25000 gives 1.20,
    // which misses a target of 1.0.
    const double ratio = throughput ? p.nginx.bytesPerSecond / std::max(1.0, p.server.bytesPerSecond)
                                    : p.nginx.requestsPerSecond / std::max(1.0, p.server.requestsPerSecond);
    std::printf("%s\n  server: %s%s\n  nginx:  %s%s\n  nginx / server: %.2f (target at most %.2f: %s); p99 server / "
                "nginx: %.2f\n",
                what, qPrintable(side(p.server, p.serverWorstP99)),
                p.server.errors ? qPrintable(QStringLiteral(", %1 errors").arg(p.server.errors)) : "",
                qPrintable(side(p.nginx, p.nginxWorstP99)),
                p.nginx.errors ? qPrintable(QStringLiteral(", %1 errors").arg(p.nginx.errors)) : "", ratio, target,
                ratio <= target ? "met" : "NOT met", p.server.p99Ms / std::max(0.001, p.nginx.p99Ms));
    std::fflush(stdout);
}

// One answer's body, as it came over the wire.
QByteArray fetch(quint16 port, const std::string &target, httplib::Headers headers)
{
    // Decompression is off so a gzip answer is kept exactly as sent and can be replayed byte for
    // byte as list.json.gz; a failed request or any status other than 200 yields an empty array.
    httplib::Client client("127.0.0.1", port);
    client.set_decompress(false);
    const auto result = client.Get(target, headers);
    return result && result->status == 200 ? QByteArray::fromStdString(result->body) : QByteArray();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    // Reads flags as name/value pairs; an unknown name skips its value, a value that is not a
    // number becomes 0 and is clamped up to the minimum, and a trailing lone argument is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const int v = args[i + 1].toInt();
        if (args[i] == u"--seconds")
            o.seconds = std::clamp(v, 2, 600);
        else if (args[i] == u"--clients")
            o.clients = std::clamp(v, 1, 1000);
        else if (args[i] == u"--rounds")
            o.rounds = std::clamp(v, 1, 20);
        else if (args[i] == u"--threads")
            o.threads = std::clamp(v, 1, 16);
    }
    // Keeps at least one second per round once seconds is divided among rounds.
    o.rounds = std::min(o.rounds, o.seconds);
    if (QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
        std::fprintf(stderr, "bench_server_nginx: wrk is not installed (Debian package wrk)\n");
        return 1;
    }

    // The server as it would run behind nginx: all workers for one address.
    ContentServerProcess::Options serverOptions;
    // Passed through to the server process: 32 workers and up to 4096 connections on its one
    // address.
    serverOptions.extraArguments = {"--workers-per-address", "32", "--max-connections-per-address", "4096"};
    ContentServerProcess server(serverOptions);
    if (!server.start()) {
        std::fprintf(stderr, "bench_server_nginx: %s\n", qPrintable(server.errorString()));
        return 1;
    }

    // The list answers exactly as the server sends them, as static files.
    QTemporaryDir files;
    ::chmod(QFile::encodeName(files.path()).constData(), 0755);
    const QByteArray listTarget = "/?s=Message.Message.List";
    // Both fetches go straight to the server before nginx starts, so the static files hold the
    // server's own current answers.
    const QByteArray gzipped = fetch(server.port(), listTarget.toStdString(), {{"Accept-Encoding", "gzip, deflate"}});
    const QByteArray plain = fetch(server.port(), listTarget.toStdString(), {});
    for (const auto &[name, bytes] : {std::pair{"list.json.gz", gzipped}, std::pair{"list.json", plain}}) {
        QFile f(files.filePath(QString::fromLatin1(name)));
        // An answer under 1000 bytes, including the empty one fetch returns on failure, is not
        // taken as a real catalogue list.
        if (bytes.size() < 1000 || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "bench_server_nginx: cannot keep the list answer\n");
            return 1;
        }
        // Readable by group and others, so nginx worker processes running under another user can
        // still serve the file.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    // A free loopback port for the static server block added below.
    const quint16 staticPort = halvane::testing::freeLoopbackPort();
    NginxProcess::Options nginxOptions;
    // The content server's port, handed to NginxProcess for its configuration; the range
    // comparison later goes through nginx.baseUrl().
    nginxOptions.servers = {server.port()};
    // One nginx worker per hardware thread; the figure is also printed in the header line.
    nginxOptions.workers = QThread::idealThreadCount();
    // nginx logs every request, as the server does.
    nginxOptions.extraHttp = QStringLiteral("    server {\n"
                                            "        listen 127.0.0.1:%1;\n"
                                            "        root %2;\n"
                                            "        location / { default_type application/json; }\n"
                                            "    }\n")
                                 .arg(staticPort)
                                 .arg(files.path());
    NginxProcess nginx(nginxOptions);
    if (!nginx.start()) {
        std::fprintf(stderr, "bench_server_nginx: %s\n", qPrintable(nginx.errorString()));
        return 1;
    }

    // A 128 kbps message whose recording is over 1 MB.
    QString rangeNumber;
    // Searches the demo manifest's pool for a 128k file larger than 1 MiB, so the 0-1048575 range
    // lies wholly inside it, and takes the first message number listed for it.
    for (const QJsonValue &v : ContentServerProcess::demoManifest().value(u"pool").toArray()) {
        const QJsonObject pool = v.toObject();
        if (pool.value(u"source").toString() == u"128k" && pool.value(u"bytes").toInteger() > (1 << 20)) {
            rangeNumber = pool.value(u"sampleNumbers").toArray().first().toString();
            break;
        }
    }
    if (rangeNumber.isEmpty()) {
        std::fprintf(stderr, "bench_server_nginx: no recording of over 1 MB in the demo content\n");
        return 1;
    }

    std::printf("content server beside nginx (%d workers), wrk with %d threads: %d clients, %d s per side in %d "
                "alternating rounds\n"
                "load average before: %s (the machine is shared: other builds and tests run beside)\n"
                "list answer: %lld bytes as gzip, %lld plain\n\n",
                nginxOptions.workers, o.threads, o.clients, o.seconds, o.rounds, qPrintable(uptime()),
                qint64(gzipped.size()), qint64(plain.size()));
    std::fflush(stdout);

    const QString serverBase = server.baseUrl().toString();
    const QString staticBase = QStringLiteral("http://127.0.0.1:%1").arg(staticPort);
    // The server chooses compression from Accept-Encoding, while nginx just sends the stored gzip
    // bytes; target 1.0 means nginx may be no faster than the server.
    const Pair listGzip = compare(o, serverBase + QString::fromLatin1(listTarget),
                                  staticBase + QStringLiteral("/list.json.gz"),
                                  {QStringLiteral("Accept-Encoding: gzip, deflate")});
    printPair("catalogue list, gzip (the server's answer / the same bytes as a static file)", listGzip, false, 1.0);
    const Pair listPlain = compare(o, serverBase + QString::fromLatin1(listTarget),
                                   staticBase + QStringLiteral("/list.json"), {});
    // The plain list is held to a looser target: nginx may serve it up to twice as fast.
    printPair("catalogue list, plain", listPlain, false, 2.0);
    // The same path is requested from the server and from nginx.
    const QString media = QStringLiteral("/media/128k/%1.mp3").arg(rangeNumber);
    const Pair range = compare(o, serverBase + media, nginx.baseUrl().toString() + media,
                               {QStringLiteral("Range: bytes=0-1048575")});
    printPair("1 MB range of a recording (the server / nginx with the deployment's configuration)", range, true, 1.25);
    std::printf("\nload average after: %s\n", qPrintable(uptime()));

    nginx.stop();
    server.stop();
    // The exit status depends only on wrk output having parsed for the gzip list and range
    // comparisons on both sides; unmet targets are only printed.
    return listGzip.server.ok && listGzip.nginx.ok && range.server.ok && range.nginx.ok ? 0 : 1;
}
