/*
 * Runs a throwaway PostgreSQL cluster for a test by calling the installed initdb, pg_ctl and
 * createdb through run(). run() waits for each program and turns any failure into m_error. start()
 * makes the cluster in the temporary directory once, tracked by m_initialised, then starts the
 * server on a loopback port; it takes a new port only when the log shows a bind failure, for up to
 * three tries. stop() and the destructor shut the server down with pg_ctl. As root, the directory
 * is handed to the unprivileged user and the cluster programs run under runuser, while
 * createDatabase connects over TCP as the current user.
 */
#include "PostgresProcess.h"

#include "FreePort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVersionNumber>

#include <pwd.h>
#include <unistd.h>

namespace {

// The account that owns the cluster and runs initdb and pg_ctl when the test runs as root; it must
// exist on the machine, or start() fails.
constexpr const char *kUnprivileged = "nobody";

} // namespace

PostgresProcess::PostgresProcess() = default;

PostgresProcess::~PostgresProcess()
{
    // Stops the server only if start() succeeded, so a test that never calls stop() leaves no
    // postgres running; m_dir's own destructor runs after this body.
    stop();
}

QString PostgresProcess::binDir()
{
    // A configured folder wins and is used only if it holds initdb; otherwise the result is empty,
    // with no fallback to the Debian folders.
    const QString configured = qEnvironmentVariable("HALVANE_POSTGRES_BIN");
    if (!configured.isEmpty())
        return QFileInfo::exists(configured + QStringLiteral("/initdb")) ? configured : QString();
    // Debian installs each major version side by side; take the newest.
    QString best;
    QVersionNumber bestVersion;
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    for (const QString &version : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = root.filePath(version + QStringLiteral("/bin"));
        // Versions compare numerically, so 16 beats 9 although "9" sorts after "16" as text; a
        // folder name that does not parse gives a null version and is never chosen.
        const QVersionNumber number = QVersionNumber::fromString(version);
        // A version folder without initdb is skipped.
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")) && number > bestVersion) {
            best = bin;
            bestVersion = number;
        }
    }
    return best;
}

QString PostgresProcess::url(const QString &database) const
{
    return QStringLiteral("postgresql://halvane@127.0.0.1:%1/%2").arg(m_port).arg(database);
}

QString PostgresProcess::serverLog() const
{
    QFile f(m_dir.filePath(QStringLiteral("server.log")));
    // pg_ctl sends the server's output here through -l; the result is empty when the server was
    // never started or the file cannot be read.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool PostgresProcess::run(const QString &program, const QStringList &arguments, int timeoutMs, bool asOwner)
{
    QProcess process;
    // Merged channels let the failure message below carry whatever the program printed on either
    // stream.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir.path());
    const QString path = binDir() + u'/' + program;
    // Only programs that touch the cluster's files run as the owner; as root they go through
    // runuser, because PostgreSQL refuses root. The absolute path keeps the lookup independent of
    // that user's PATH.
    if (asOwner && ::geteuid() == 0) {
        process.setProgram(QStringLiteral("runuser"));
        process.setArguments(QStringList{QStringLiteral("-u"), QString::fromLatin1(kUnprivileged),
                                         QStringLiteral("--"), path}
                             + arguments);
    } else {
        process.setProgram(path);
        process.setArguments(arguments);
    }
    process.start();
    if (!process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot run %1: %2").arg(process.program(), process.errorString());
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // The child is killed and reaped before returning, so it does not outlive the call.
        process.kill();
        process.waitForFinished(-1);
        m_error = QStringLiteral("%1 did not finish within %2 ms").arg(program).arg(timeoutMs);
        return false;
    }
    // A crash counts as a failure even when its exit code reads 0.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("%1 failed (status %2): %3")
                      .arg(program)
                      .arg(process.exitCode())
                      .arg(QString::fromUtf8(process.readAll()).trimmed());
        return false;
    }
    return true;
}

bool PostgresProcess::start(int timeoutMs)
{
    // Cleared first, so errorString() after this call does not show an older error.
    m_error.clear();
    // A second start on a running server does nothing and reports success.
    if (m_running)
        return true;
    if (binDir().isEmpty()) {
        m_error = QStringLiteral("PostgreSQL is not installed: no initdb in /usr/lib/postgresql/*/bin "
                                 "(Debian package postgresql; scripts/deps.sh installs it)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory: ") + m_dir.errorString();
        return false;
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    // initdb runs once per object; a start after stop() reuses the same data folder, together with
    // the databases made before.
    if (!m_initialised) {
        if (::geteuid() == 0) {
            // The cluster's owner must be able to reach and write the folder.
            const passwd *user = ::getpwnam(kUnprivileged);
            if (!user) {
                m_error = QStringLiteral("running as root, and there is no user \"%1\" to run PostgreSQL as")
                              .arg(QString::fromLatin1(kUnprivileged));
                return false;
            }
            // Only the top temporary folder is handed over; initdb then creates data inside it as
            // that user, and the log and socket land there too.
            if (::chown(QFile::encodeName(m_dir.path()).constData(), user->pw_uid, user->pw_gid) != 0) {
                m_error = QStringLiteral("cannot hand %1 to the user \"%2\"")
                              .arg(m_dir.path(), QString::fromLatin1(kUnprivileged));
                return false;
            }
        }
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("halvane"),
                  QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--no-locale"), QStringLiteral("--no-sync")},
                 timeoutMs, true))
            return false;
        m_initialised = true;
    }
    // Three tries, because a port that was free when asked can be taken by another process before
    // the server binds it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A restart keeps its port, so that clients can reconnect.
        if (attempt > 0 || m_port == 0)
            m_port = halvane::testing::freeLoopbackPort();
        // Durability is of no use to a test and costs it seconds.
        const QString options = QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 -c unix_socket_directories=%2 "
                                               "-c fsync=off -c synchronous_commit=off -c full_page_writes=off")
                                    .arg(m_port)
                                    .arg(m_dir.path());
        // -w makes pg_ctl wait until connections are accepted, within its own -t limit in whole
        // seconds and at least 1: 30000 ms gives 30, 500 ms gives 1. The socket directory is the
        // temporary folder.
        if (run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), data, QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")),
                 QStringLiteral("-w"), QStringLiteral("-t"), QString::number(std::max(1, timeoutMs / 1000)),
                 QStringLiteral("-o"), options, QStringLiteral("start")},
                timeoutMs, true)) {
            m_running = true;
            return true;
        }
        // Only a bind failure is worth another port; any other failure ends the tries at once.
        if (!serverLog().contains(QStringLiteral("could not bind")))
            break;
    }
    // The tail of the server log, at most 2000 characters, follows run()'s message so the reason
    // shows in the test output.
    m_error += QStringLiteral("\nserver log:\n") + serverLog().right(2000);
    return false;
}

bool PostgresProcess::stop()
{
    if (!m_running)
        return true;
    // Cleared before pg_ctl runs, so a stop that fails is not tried again by the destructor.
    m_running = false;
    // Fast mode cuts open connections instead of waiting for clients; the 60 s bound does not
    // depend on start's timeout.
    return run(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
               60000, true);
}

bool PostgresProcess::createDatabase(const QString &name)
{
    // Not run as the owner: createdb is a client that connects over TCP as halvane, which trust
    // authentication admits. It needs a running server; otherwise it fails with the program's
    // output in errorString().
    return run(QStringLiteral("createdb"),
               {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
                QStringLiteral("-U"), QStringLiteral("halvane"), name},
               60000, false);
}
