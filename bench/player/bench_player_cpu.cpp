// CPU time of MpvAudioPlayer while it streams a 32 kbps recording from a
// loopback HTTP server without sound output, beside the mpv command line
// playing the same stream for the same time, and while paused.
//
//   bench_player_cpu [seconds]            measures (default 20 s per phase)
//   bench_player_cpu --engine URL W P Q   the child: plays URL with MpvAudioPlayer,
//                                         pauses after W+P seconds, quits after Q more
#include "loopback_server.h"
#include "platform/mpv_audio_player.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

using namespace halvane;

namespace {

// utime + stime of a process, in milliseconds.
double cpuMilliseconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name in parentheses; utime and stime are the 14th and 15th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

void sleepSeconds(double s)
{
    QThread::msleep(static_cast<unsigned long>(s * 1000));
}

int runEngine(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QUrl url(QString::fromUtf8(argv[2]));
    const double warmup = atof(argv[3]), playing = atof(argv[4]), paused = atof(argv[5]);
    MpvAudioPlayer::Options options;
    options.audioOutput = QStringLiteral("null");
    MpvAudioPlayer player(options);
    player.setSource({{QStringLiteral("1"), url, {}}}, 0, {}, false);
    player.play();
    QTimer::singleShot(int((warmup + playing) * 1000), &player, [&] { player.pause(); });
    QTimer::singleShot(int((warmup + playing + paused) * 1000), &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && qstrcmp(argv[1], "--engine") == 0)
        return runEngine(argc, argv);

    const double seconds = argc > 1 ? atof(argv[1]) : 20.0;
    const double warmup = 3.0, settle = 1.0, paused = seconds / 2;
    testing::LoopbackServer server(QStringLiteral(HALVANE_BENCH_MEDIA_DIR));
    const QUrl url = server.mediaUrl(QStringLiteral("long-message.mp3"));
    const QString self = QString::fromLocal8Bit(argv[0]);

    std::printf("Streaming %s (32 kbps MP3, %.0f s) without sound output.\n",
                qPrintable(url.toString()),
                double(QFile(QStringLiteral(HALVANE_BENCH_MEDIA_DIR "/long-message.mp3")).size()) / 4000.0);
    std::printf("CPU time (user + system, from /proc/<pid>/stat) over %.0f s of playback after %.0f s to start:\n\n",
                seconds, warmup);

    // mpv on the command line.
    QProcess mpv;
    mpv.setProgram(QStringLiteral("mpv"));
    mpv.setArguments({QStringLiteral("--no-config"), QStringLiteral("--no-video"), QStringLiteral("--ao=null"),
                      QStringLiteral("--really-quiet"), url.toString()});
    mpv.start();
    if (!mpv.waitForStarted()) {
        std::printf("cannot start mpv\n");
        return 1;
    }
    sleepSeconds(warmup);
    const double mpvStart = cpuMilliseconds(mpv.processId());
    sleepSeconds(seconds);
    const double mpvPlaying = cpuMilliseconds(mpv.processId()) - mpvStart;
    mpv.kill();
    mpv.waitForFinished();

    // Our engine in a child process of its own.
    QProcess engine;
    engine.setProgram(self);
    engine.setArguments({QStringLiteral("--engine"), url.toString(), QString::number(warmup),
                         QString::number(seconds), QString::number(settle + paused + 1)});
    engine.setProcessChannelMode(QProcess::ForwardedChannels);
    engine.start();
    if (!engine.waitForStarted()) {
        std::printf("cannot start the engine\n");
        return 1;
    }
    sleepSeconds(warmup);
    const double engineStart = cpuMilliseconds(engine.processId());
    sleepSeconds(seconds);
    const double enginePlaying = cpuMilliseconds(engine.processId()) - engineStart;
    sleepSeconds(settle);
    const double pauseStart = cpuMilliseconds(engine.processId());
    sleepSeconds(paused);
    const double enginePaused = cpuMilliseconds(engine.processId()) - pauseStart;
    engine.waitForFinished(int((settle + paused + 10) * 1000));

    const auto percent = [](double ms, double s) { return ms / (s * 10.0); };
    std::printf("  %-34s %9s %8s\n", "", "CPU ms", "CPU %");
    std::printf("  %-34s %9.0f %7.2f%%\n", "mpv --no-video --ao=null URL", mpvPlaying, percent(mpvPlaying, seconds));
    std::printf("  %-34s %9.0f %7.2f%%\n", "MpvAudioPlayer, playing", enginePlaying, percent(enginePlaying, seconds));
    if (mpvPlaying > 0)
        std::printf("  %-34s %9.2f\n", "ratio MpvAudioPlayer / mpv", enginePlaying / mpvPlaying);
    else
        std::printf("  %-34s %9s\n", "ratio MpvAudioPlayer / mpv", "n/a (mpv used no measurable time)");
    std::printf("  %-34s %9.0f %7.2f%%   (over %.0f s)\n", "MpvAudioPlayer, paused", enginePaused,
                percent(enginePaused, paused), paused);
    std::printf("\n(/proc counts in clock ticks of %.0f ms.)\n", 1000.0 / double(sysconf(_SC_CLK_TCK)));
    return 0;
}
