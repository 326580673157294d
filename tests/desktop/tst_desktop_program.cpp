// The real program as the desktop meets it, in a session bus of this test's
// own (dbus-run-session): one program per session, whatever the number of
// starts, and the media session's cover, length and OpenUri with playerctl
// against the real content server.
#include "ContentServerProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Runs the real halvane binary as child processes against the test's own session bus and checks,
// through which process owns the instance name, that only one program per session keeps running.
// Program wraps one long-running start whose output builds up across reads, and runToEnd runs a
// short command to its end. ownerOf asks the bus daemon for a name's owner pid, and every test
// compares that pid with a start's pid to see which start won. init waits until the name is free,
// so no program from the test before is still around. environment() builds a private home from
// m_home, which init sets for each test function.
const QString instanceName = u"org.halvane.Halvane"_s;
// The media test waits on this name rather than instanceName, since dbus-send and playerctl talk
// to the player under it.
const QString mprisName = u"org.mpris.MediaPlayer2.halvane"_s;

// An address where nothing listens.
QUrl deadAddress()
{
    // Listening on port 0 lets the system pick a free local port. The server closes when it goes
    // out of scope at the return, so the returned URL names a port that no longer has a listener.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QUrl(u"http://127.0.0.1:%1"_s.arg(server.serverPort()));
}

// The process that owns a bus name now; 0 for none.
qint64 ownerOf(const QString &name)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    // servicePid gives an invalid reply when the name has no owner. That case maps to 0, so a QTRY
    // comparison with 0 means the name is free.
    const QDBusReply<uint> pid = bus->servicePid(name);
    return pid.isValid() ? pid.value() : 0;
}

// exitCode stays -1 when the command timed out or crashed, so checks against 0 or 1 fail in both
// cases.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run runToEnd(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = {},
             int timeoutMs = 30000)
{
    QProcess process;
    // A default-constructed environment is empty. Setting it would start the child with no
    // variables at all, so an empty one means the inherited environment is kept.
    if (!env.isEmpty()) {
        process.setProcessEnvironment(env);
    }
    process.start(program, arguments);
    Run run;
    // On timeout the process is killed and out stays empty. err holds only the timeout message.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = u"did not end within %1 ms"_s.arg(timeoutMs);
        return run;
    }
    // A crash leaves exitCode at -1, even if the process reported a code.
    if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err += QString::fromUtf8(process.readAllStandardError());
    return run;
}

// One start of halvane that keeps running, its output gathered as it comes.
class Program
{
public:
    // waitForStarted blocks until the process exists, so pid() gives its id right after
    // construction.
    Program(const QProcessEnvironment &env, const QStringList &arguments)
    {
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(HALVANE_BIN), arguments);
        m_process.waitForStarted();
    }
    // Ends the program with SIGTERM as the desktop would, with 15 s to quit before a kill. The
    // window placement test relies on this when a Program goes out of scope.
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(15000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    // readAllStandardOutput returns only what arrived since the last read. Appending keeps the
    // earlier text, so repeated polls with contains() see all output so far.
    QString out()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }
    QString err()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

} // namespace

class TestDesktopProgram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QTemporaryDir m_runtime; // made with mode 0700, as the runtime folder must be
    // Set by init to a folder named after the current test function.
    QString m_home;

    // A home of the test's own; our debug lines (the second starts) on.
    QProcessEnvironment environment() const
    {
        // Starts from the system environment so the session bus address and PATH reach the
        // program. All XDG folders point into the test's home, so settings, window placement and
        // cached covers stay inside the temporary folder. A fixed LANG keeps the locale the same
        // on every machine.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, m_home);
        env.insert(u"XDG_CONFIG_HOME"_s, m_home + u"/.config"_s);
        env.insert(u"XDG_CACHE_HOME"_s, m_home + u"/.cache"_s);
        env.insert(u"XDG_DATA_HOME"_s, m_home + u"/.local/share"_s);
        env.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
        env.remove(u"XDG_DOCUMENTS_DIR"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"HALVANE_AUDIO_OUTPUT"_s, u"null"_s);
        env.insert(u"QT_LOGGING_RULES"_s, u"halvane.app.debug=true"_s);
        env.insert(u"LANG"_s, u"C.UTF-8"_s);
        return env;
    }

    // Starts the first program and waits until it holds the session's name.
    void startFirst(const QUrl &server, std::unique_ptr<Program> &first)
    {
        // Takes the pointer as an out-parameter because the QVERIFY macros return from a void
        // function. Callers must check QTest::currentTestFailed() afterwards.
        first = std::make_unique<Program>(environment(), QStringList{u"--content-server"_s, server.toString()});
        const qint64 pid = first->pid();
        // Waits for either outcome: the new process owns the name, or it has ended. Without the
        // second condition a crash would use up the full 30 s. The QVERIFY2 then tells the cases
        // apart and prints the output.
        QTRY_VERIFY_WITH_TIMEOUT(ownerOf(instanceName) == pid || !first->running(), 30000);
        QVERIFY2(first->running(), qPrintable(first->out() + first->err()));
    }

private slots:
    void initTestCase()
    {
        // Both ownerOf and the started programs use the bus named by this variable; without it
        // there is no bus to test against.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            QSKIP("needs a session bus of its own: run inside dbus-run-session (CTest does)");
        }
    }

    void init()
    {
        // Rows of a data-driven function share this home, since the folder is named after the
        // function only. The QTemporaryDir removes every home when the test ends.
        m_home = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        QDir().mkpath(m_home + u"/Documents"_s);
        // Nothing left from the test before.
        QTRY_COMPARE_WITH_TIMEOUT(ownerOf(instanceName), 0, 15000);
    }

    // The second row expects a URL that differs only by a trailing slash to count as the same
    // content server: exit 0 and the hand-over message.
    void secondStartBringsTheFirstForward_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("the same address") << QString();
        QTest::newRow("with a trailing slash") << u"/"_s;
    }

    void secondStartBringsTheFirstForward()
    {
        QFETCH(QString, suffix);
        // These tests never need to reach a server; the program only has to start and hold its
        // name.
        const QUrl server = deadAddress();
        std::unique_ptr<Program> first;
        startFirst(server, first);
        // A failed QVERIFY inside startFirst returned only from the helper, so the test stops
        // here.
        if (QTest::currentTestFailed()) {
            return;
        }

        // The second start must end by itself with 0 after handing over to the first.
        const Run second = runToEnd(QStringLiteral(HALVANE_BIN),
                                    {u"--content-server"_s, server.toString() + suffix}, environment());
        QVERIFY2(second.exitCode == 0, qPrintable(second.out + second.err));
        QCOMPARE(second.out.trimmed(), u"halvane: Halvane is already running; its window comes to the front"_s);
        // The first learns of the second start asynchronously over the bus, so its output is
        // polled.
        QTRY_VERIFY_WITH_TIMEOUT(first->out().contains(u"halvane: a second start: the window comes forward"_s), 15000);
        QVERIFY(first->running());
        // The name still belongs to the first, so the second never took it over.
        QCOMPARE(ownerOf(instanceName), first->pid());
    }

    void startWithAnotherContentServerIsRefused()
    {
        const QUrl server = deadAddress();
        std::unique_ptr<Program> first;
        startFirst(server, first);
        if (QTest::currentTestFailed()) {
            return;
        }

        // Port 9 on a different path makes this a different content server from the dead address.
        // Exit code 1 and the exact message, with both URLs, are expected.
        const QString other = u"http://127.0.0.1:9/elsewhere"_s;
        const Run second = runToEnd(QStringLiteral(HALVANE_BIN), {u"--content-server"_s, other}, environment());
        QCOMPARE(second.exitCode, 1);
        QCOMPARE(second.err, u"halvane: Halvane is already running with the content server %1; quit it first to use %2\n"_s
                                 .arg(server.toString(), other));
        QCOMPARE(second.out, QString());
        QVERIFY(first->running());
        // A refused start must not bring the first's window forward.
        QVERIFY(!first->out().contains(u"comes forward"_s));
        QCOMPARE(ownerOf(instanceName), first->pid());
    }

    // The desktop ends a program with SIGTERM: its name goes with it, and the
    // next start is the first again.
    void nameIsFreeOnceTheFirstHasGone()
    {
        const QUrl server = deadAddress();
        std::unique_ptr<Program> first;
        startFirst(server, first);
        if (QTest::currentTestFailed()) {
            return;
        }
        // terminate() sends SIGTERM. After the wait, reset() deletes the Program, and its
        // destructor does nothing because the process is no longer running.
        first->process().terminate();
        QVERIFY(first->process().waitForFinished(15000));
        first.reset();

        std::unique_ptr<Program> next;
        // startFirst succeeding here shows the name was released, since it waits for the new pid
        // to own it.
        startFirst(server, next);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(ownerOf(instanceName), next->pid());
    }

    void simultaneousStartsLeaveOne()
    {
        const QUrl server = deadAddress();
        // The three starts are launched back to back without waiting, so they race for the name.
        std::vector<std::unique_ptr<Program>> starts;
        for (int i = 0; i < 3; ++i) {
            starts.push_back(std::make_unique<Program>(environment(), QStringList{u"--content-server"_s, server.toString()}));
        }
        const auto ended = [&] {
            // Two ended starts out of three means exactly one is left.
            return std::count_if(starts.cbegin(), starts.cend(), [](const auto &start) { return !start->running(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended() == 2, 60000);
        for (const auto &start : starts) {
            if (start->running()) {
                // The survivor may still be registering, hence the retry.
                QTRY_COMPARE_WITH_TIMEOUT(ownerOf(instanceName), start->pid(), 30000);
            } else {
                // Each start that lost the race must have handed over and exited with 0, not
                // failed.
                QCOMPARE(start->process().exitCode(), 0);
                QVERIFY2(start->out().contains(u"already running"_s), qPrintable(start->out() + start->err()));
            }
        }
        // And it stays so.
        QTest::qWait(500);
        // The survivor must not quit later, and no loser may still be running.
        QCOMPARE(ended(), 2);
    }

    // Under an X server (Xvfb, no window manager): the window moved and
    // resized there opens there again at the next start, after the first
    // ended as the desktop ends it (SIGTERM).
    void windowOpensWhereItWasLeft()
    {
        if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty() || QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) {
            QSKIP("needs Xvfb and xdotool");
        }
        // Tries displays 150 to 399 and takes the first with neither a lock file nor a socket.
        // display stays 0 when none is free, since 0 is never tried.
        int display = 0;
        for (int n = 150; n < 400 && display == 0; ++n) {
            if (!QFile::exists(u"/tmp/.X%1-lock"_s.arg(n)) && !QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(n))) {
                display = n;
            }
        }
        QVERIFY(display != 0);
        const QString name = u":%1"_s.arg(display);
        QProcess xvfb;
        // A 1280x1024 screen fits the 500x700 window placed at 130,90. TCP is off so only the
        // local socket is used.
        xvfb.start(u"Xvfb"_s, {name, u"-screen"_s, u"0"_s, u"1280x1024x24"_s, u"-nolisten"_s, u"tcp"_s});
        QVERIFY(xvfb.waitForStarted());
        // The guard stops Xvfb on every return, including the early returns of failed QVERIFY
        // checks.
        const auto stopXvfb = qScopeGuard([&xvfb] {
            xvfb.terminate();
            xvfb.waitForFinished();
        });
        // xdpyinfo succeeds once the server accepts connections. Xvfb exiting, for example because
        // the display was taken meanwhile, ends the wait early.
        QTRY_VERIFY_WITH_TIMEOUT(runToEnd(u"xdpyinfo"_s, {u"-display"_s, name}).exitCode == 0
                                     || xvfb.state() != QProcess::Running,
                                 15000);
        QVERIFY(xvfb.state() == QProcess::Running);

        QProcessEnvironment env = environment();
        // Overrides the offscreen platform set by environment() so the program opens a real X
        // window.
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"DISPLAY"_s, name);
        // Finds visible windows of that pid titled with "Halvane". value(0) yields the first id,
        // or an empty string when there are none.
        const auto windowOf = [&env](qint64 pid) {
            return runToEnd(u"xdotool"_s, {u"search"_s, u"--pid"_s, QString::number(pid), u"--onlyvisible"_s,
                                           u"--name"_s, u"Halvane"_s}, env)
                .out.split(u'\n', Qt::SkipEmptyParts)
                .value(0);
        };
        // The program's mapped window, once it is there (empty when the program ended first).
        const auto waitForWindow = [&windowOf](Program &program) {
            // Polls every 100 ms for up to 60 s and stops at once if the program exits.
            const QDeadlineTimer deadline(60000);
            while (!deadline.hasExpired() && program.running()) {
                const QString window = windowOf(program.pid());
                if (!window.isEmpty()) {
                    return window;
                }
                QTest::qWait(100);
            }
            return QString();
        };
        // Reads window.ini under XDG_DATA_HOME; an absent file gives an empty string.
        const auto placementFile = [this] {
            QFile file(m_home + u"/.local/share/halvane/window.ini"_s);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const QStringList arguments{u"--content-server"_s, deadAddress().toString()};
        {
            Program first(env, arguments);
            const QString window = waitForWindow(first);
            QVERIFY2(!window.isEmpty(), qPrintable(first.out() + first.err()));
            // Resizes and then moves the window. The placement file must reflect both while the
            // program still runs, before SIGTERM.
            QCOMPARE(runToEnd(u"xdotool"_s, {u"windowsize"_s, window, u"500"_s, u"700"_s}, env).exitCode, 0);
            QCOMPARE(runToEnd(u"xdotool"_s, {u"windowmove"_s, window, u"130"_s, u"90"_s}, env).exitCode, 0);
            // The four lines must appear in this order, with these exact values.
            QTRY_VERIFY_WITH_TIMEOUT(placementFile().contains(u"width=500\nheight=700\nx=130\ny=90\n"_s), 15000);
        } // ended with SIGTERM

        // Same environment and home, so this start reads the placement the first one saved.
        Program second(env, arguments);
        const QString window = waitForWindow(second);
        QVERIFY2(!window.isEmpty(), qPrintable(second.out() + second.err()));
        // getwindowgeometry --shell prints KEY=value lines, and each expected line is looked for
        // in them.
        const QString geometry = runToEnd(u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, window}, env).out;
        for (const QString &expected : {u"X=130\n"_s, u"Y=90\n"_s, u"WIDTH=500\n"_s, u"HEIGHT=700\n"_s}) {
            QVERIFY2(geometry.contains(expected), qPrintable(geometry));
        }
    }

    // OpenUri plays a message of the catalogue; the desktop's media controls
    // then read its cover as a file and its length.
    void mediaControlsOpenAndShowACatalogueMessage()
    {
        // Starts the real content server with its demo content.
        ContentServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QFile catalogueFile(ContentServerProcess::demoContentDir() + u"/catalogue/32k.json"_s);
        QVERIFY(catalogueFile.open(QIODevice::ReadOnly));
        // Takes the third entry (index 2) of the 32k catalogue. Its number builds the recording
        // URL /media/32k/<number>.mp3.
        const QJsonObject entry =
            QJsonDocument::fromJson(catalogueFile.readAll()).object().value(u"entries"_s).toArray().at(2).toObject();
        const QString number = entry.value(u"number"_s).toString();
        const QString recording = server.url(u"/media/32k/%1.mp3"_s.arg(number)).toString();

        // The content server and the media host are the same base URL.
        const auto program = std::make_unique<Program>(
            environment(), QStringList{u"--content-server"_s, server.baseUrl().toString(), u"--media-host"_s,
                                       server.baseUrl().toString()});
        // Waits for the player name, not the instance name, because the player interface is what
        // the commands below address.
        QTRY_VERIFY_WITH_TIMEOUT(ownerOf(mprisName) == program->pid() || !program->running(), 30000);
        QVERIFY2(program->running(), qPrintable(program->out() + program->err()));

        // Anything but the catalogue's recordings is refused with an error.
        for (const QString &other : {u"http://127.0.0.1:9/elsewhere.mp3"_s, u"file:///etc/passwd"_s,
                                     server.url(u"/media/32k/no-such-number.mp3"_s).toString()}) {
            // --print-reply makes dbus-send wait for the answer. An error reply then gives a
            // nonzero exit and the error name on stderr. The three refused URIs are another host,
            // a local file, and an unknown number on the right server.
            const Run refused = runToEnd(u"dbus-send"_s, {u"--session"_s, u"--print-reply"_s, u"--dest="_s + mprisName,
                                                          u"/org/mpris/MediaPlayer2"_s,
                                                          u"org.mpris.MediaPlayer2.Player.OpenUri"_s,
                                                          u"string:"_s + other});
            QVERIFY2(refused.exitCode != 0, qPrintable(other));
            QVERIFY2(refused.err.contains(u"org.freedesktop.DBus.Error.InvalidArgs"_s), qPrintable(refused.err));
        }

        // The catalogue arrives in the background: ask until it is there.
        QDeadlineTimer deadline(30000);
        Run opened;
        // A call counts as successful only when playerctl exits with 0 and prints nothing on
        // stderr. Otherwise it is retried every 200 ms for up to 30 s.
        while (!deadline.hasExpired()) {
            opened = runToEnd(u"playerctl"_s, {u"-p"_s, u"halvane"_s, u"open"_s, recording});
            if (opened.exitCode == 0 && opened.err.isEmpty()) {
                break;
            }
            QTest::qWait(200);
        }
        QVERIFY2(opened.exitCode == 0 && opened.err.isEmpty(), qPrintable(opened.out + opened.err));

        // Yields "url|length|artUrl" on one line.
        const auto metadata = [] {
            return runToEnd(u"playerctl"_s, {u"-p"_s, u"halvane"_s, u"metadata"_s, u"--format"_s,
                                             u"{{xesam:url}}|{{mpris:length}}|{{mpris:artUrl}}"_s})
                .out.trimmed();
        };
        // The cover's copy replaces the bundled stand-in once it is fetched;
        // the length comes with the recording.
        const QString coversDir = m_home + u"/.cache/halvane/covers/"_s;
        // section(1,1) is the length; section(2) is everything from the art URL on. Each
        // metadata() call is a separate playerctl run, so the two conditions may come from
        // different moments.
        QTRY_VERIFY_WITH_TIMEOUT(metadata().section(u'|', 1, 1).toLongLong() > 0
                                     && !metadata().section(u'|', 2).contains(u"bundled-"_s),
                                 30000);
        const QStringList fields = metadata().split(u'|');
        QCOMPARE(fields.at(0), recording);
        // The cover must be a local file in the cache folder under the test's XDG_CACHE_HOME.
        QVERIFY2(fields.at(2).startsWith(u"file://"_s + coversDir), qPrintable(fields.at(2)));
        QFile copy(QUrl(fields.at(2)).toLocalFile());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QFile original(ContentServerProcess::demoContentDir() + u"/player/img/taq.jpg"_s);
        QVERIFY(original.open(QIODevice::ReadOnly));
        // A byte-for-byte comparison: the cached cover is the demo image unchanged.
        QCOMPARE(copy.readAll(), original.readAll());
        QTRY_COMPARE_WITH_TIMEOUT(runToEnd(u"playerctl"_s, {u"-p"_s, u"halvane"_s, u"status"_s}).out.trimmed(),
                                  u"Playing"_s, 15000);
    }
};

// Uses a GUI-less application object; the programs under test are separate processes and bring
// their own.
QTEST_GUILESS_MAIN(TestDesktopProgram)
#include "tst_desktop_program.moc"
