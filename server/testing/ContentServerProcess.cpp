#include "ContentServerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QString clockFile(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("now.txt"));
}

} // namespace

ContentServerProcess::ContentServerProcess()
    : ContentServerProcess(Options{})
{
}

ContentServerProcess::ContentServerProcess(Options options)
    : m_options(std::move(options))
{
    if (m_options.contentDir.isEmpty())
        m_options.contentDir = demoContentDir();
    m_storeFile = m_options.storeFile.isEmpty() ? m_dir.filePath(QStringLiteral("listened.sqlite"))
                                                : m_options.storeFile;
    if (m_options.fakeClock)
        setNow(m_options.now.isValid() ? m_options.now : QDateTime::currentDateTimeUtc());
}

ContentServerProcess::~ContentServerProcess()
{
    kill();
}

QString ContentServerProcess::serverBinary()
{
    return QStringLiteral(HALVANE_CONTENT_SERVER_BIN);
}

QString ContentServerProcess::demoContentDir()
{
    return QStringLiteral(HALVANE_DEMO_CONTENT_DIR);
}

QJsonObject ContentServerProcess::demoManifest()
{
    QFile f(demoContentDir() + QStringLiteral("/manifest.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QString ContentServerProcess::logFile() const
{
    return m_dir.filePath(QStringLiteral("requests.log"));
}

QString ContentServerProcess::log() const
{
    QFile f(logFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void ContentServerProcess::setNow(const QDateTime &time)
{
    Q_ASSERT(m_options.fakeClock);
    // Written whole and renamed into place, so the server never reads half a time.
    const QString target = clockFile(m_dir);
    const QString part = target + QStringLiteral(".part");
    QFile f(part);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(QByteArray::number(time.toMSecsSinceEpoch()));
        f.close();
        QFile::remove(target);
        QFile::rename(part, target);
    }
}

bool ContentServerProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

qint64 ContentServerProcess::processId() const
{
    return m_process.processId();
}

QUrl ContentServerProcess::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl ContentServerProcess::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

bool ContentServerProcess::start(int timeoutMs)
{
    m_error.clear();
    m_listeningLine.clear();
    m_port = 0;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory: ") + m_dir.errorString();
        return false;
    }
    if (isRunning()) {
        m_error = QStringLiteral("already running");
        return false;
    }

    QStringList args{QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--content"), m_options.contentDir,
                     QStringLiteral("--store"), m_storeFile,
                     // The request log goes to a file: a pipe that nobody
                     // drains while a test blocks would stall the server.
                     QStringLiteral("--log"), logFile()};
    if (m_options.fakeClock)
        args << QStringLiteral("--clock-file") << clockFile(m_dir);
    if (!m_options.publicUrl.isEmpty())
        args << QStringLiteral("--public-url") << m_options.publicUrl;
    if (!m_options.versionAnswer.isEmpty())
        args << QStringLiteral("--version-answer") << m_options.versionAnswer;
    args << m_options.extraArguments;

    m_process.setProgram(serverBinary());
    m_process.setArguments(args);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server goes with the test that started it, also when the test
    // crashes: left behind, it would keep the test's output open, and a
    // runner that reads that output to its end (ctest) would wait for it
    // until its time limit instead of reporting the crash.
    const pid_t owner = ::getpid();
    m_process.setChildProcessModifier([owner] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != owner) // the owner ended before the line above
            ::_exit(1);
    });
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(serverBinary(), m_process.errorString());
        return false;
    }

    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            m_error = m_process.state() == QProcess::NotRunning
                ? QStringLiteral("the server exited with status %1 before listening").arg(m_process.exitCode())
                : QStringLiteral("the server did not report its address in time");
            kill();
            return false;
        }
    }
    m_listeningLine = QString::fromUtf8(m_process.readLine()).trimmed();
    static const QRegularExpression line(
        QStringLiteral(R"(^halvane-content-server: listening on http://127\.0\.0\.1:(\d+)$)"));
    const auto match = line.match(m_listeningLine);
    if (!match.hasMatch()) {
        m_error = QStringLiteral("unexpected first line: ") + m_listeningLine;
        kill();
        return false;
    }
    m_port = quint16(match.captured(1).toUInt());
    return true;
}

int ContentServerProcess::stop(int timeoutMs)
{
    if (isRunning())
        m_process.terminate();
    return waitForExit(timeoutMs);
}

int ContentServerProcess::waitForExit(int timeoutMs)
{
    if (isRunning() && !m_process.waitForFinished(timeoutMs)) {
        kill();
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void ContentServerProcess::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(-1);
}
