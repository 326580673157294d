#include "NginxProcess.h"

#include "ContentServerProcess.h"
#include "FreePort.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

} // namespace

NginxProcess::NginxProcess(Options options)
    : m_options(std::move(options))
{
    if (m_options.contentDir.isEmpty())
        m_options.contentDir = ContentServerProcess::demoContentDir();
}

NginxProcess::~NginxProcess()
{
    stop(10000);
}

QString NginxProcess::binary()
{
    const QString configured = qEnvironmentVariable("HALVANE_NGINX_BIN");
    return configured.isEmpty() ? QStringLiteral("/usr/sbin/nginx") : configured;
}

QString NginxProcess::siteTemplate()
{
    return QStringLiteral(HALVANE_DEPLOY_DIR "/nginx-halvane.conf");
}

QString NginxProcess::siteFile() const
{
    return m_dir.filePath(QStringLiteral("halvane.conf"));
}

QString NginxProcess::errorLog() const
{
    return readFile(m_dir.filePath(QStringLiteral("error.log")));
}

QString NginxProcess::accessLog() const
{
    return readFile(m_dir.filePath(QStringLiteral("access.log")));
}

bool NginxProcess::writeConfig()
{
    // The map of public media addresses to files, as the deployment makes it.
    QProcess map;
    map.start(ContentServerProcess::serverBinary(),
              {QStringLiteral("--content"), m_options.contentDir, QStringLiteral("--write-nginx-map"),
               m_dir.filePath(QStringLiteral("media.map"))});
    if (!map.waitForFinished(60000) || map.exitStatus() != QProcess::NormalExit || map.exitCode() != 0) {
        m_error = QStringLiteral("writing the media map failed: ") + QString::fromUtf8(map.readAllStandardError());
        return false;
    }

    QString site = readFile(siteTemplate());
    if (site.isEmpty()) {
        m_error = QStringLiteral("cannot read ") + siteTemplate();
        return false;
    }
    QStringList servers;
    for (quint16 port : m_options.servers)
        servers << QStringLiteral("server 127.0.0.1:%1;").arg(port);
    site.replace(QStringLiteral("@LISTEN@"), QStringLiteral("127.0.0.1:%1").arg(m_port));
    site.replace(QStringLiteral("@CONTENT@"), m_options.contentDir);
    site.replace(QStringLiteral("@MEDIA_MAP@"), m_dir.filePath(QStringLiteral("media.map")));
    site.replace(QStringLiteral("@SERVERS@"), servers.join(u' ')); // one line: the comments name it too

    // What Debian's nginx.conf gives the site, with every path in our folder.
    const QString dir = m_dir.path();
    // As root nginx would hand its workers to "nobody", who may not reach
    // the build tree (a checkout under /root); a test's nginx on loopback
    // keeps the user it was started as.
    const QString user = ::geteuid() == 0 ? QStringLiteral("user root root;\n") : QString();
    const QString main = user + QStringLiteral(
                             "worker_processes %1;\n"
                             "pid %2/nginx.pid;\n"
                             "error_log %2/error.log warn;\n"
                             "daemon off;\n"
                             "events { worker_connections 4096; }\n"
                             "http {\n"
                             "    include /etc/nginx/mime.types;\n"
                             "    default_type application/octet-stream;\n"
                             "    access_log %2/access.log;\n"
                             "    client_body_temp_path %2/body;\n"
                             "    proxy_temp_path %2/proxy;\n"
                             "    fastcgi_temp_path %2/fastcgi;\n"
                             "    uwsgi_temp_path %2/uwsgi;\n"
                             "    scgi_temp_path %2/scgi;\n"
                             "    keepalive_requests 100000;\n"
                             "%3\n"
                             "    include %4;\n"
                             "}\n")
                             .arg(m_options.workers)
                             .arg(dir, m_options.extraHttp, siteFile());
    if (!writeFile(siteFile(), site.toUtf8())
        || !writeFile(m_dir.filePath(QStringLiteral("nginx.conf")), main.toUtf8())) {
        m_error = QStringLiteral("cannot write the configuration in ") + dir;
        return false;
    }
    return true;
}

bool NginxProcess::start(int timeoutMs)
{
    m_error.clear();
    if (!QFileInfo(binary()).isExecutable()) {
        m_error = QStringLiteral("nginx is not installed: no %1 (Debian package nginx; scripts/deps.sh installs it)")
                      .arg(binary());
        return false;
    }
    if (!m_dir.isValid() || m_options.servers.isEmpty()) {
        m_error = QStringLiteral("no temporary directory, or no content server to hand operations to");
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = halvane::testing::freeLoopbackPort();
        if (!writeConfig())
            return false;
        QFile::remove(m_dir.filePath(QStringLiteral("error.log")));
        m_process.setProgram(binary());
        m_process.setArguments({QStringLiteral("-p"), m_dir.path(), QStringLiteral("-e"),
                                m_dir.filePath(QStringLiteral("error.log")), QStringLiteral("-c"),
                                m_dir.filePath(QStringLiteral("nginx.conf"))});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("output.log")));
        m_process.start();
        if (!m_process.waitForStarted(int(std::max<qint64>(1, deadline.remainingTime())))) {
            m_error = QStringLiteral("cannot start nginx: ") + m_process.errorString();
            return false;
        }
        while (m_process.state() == QProcess::Running && !accepts(m_port) && !deadline.hasExpired())
            m_process.waitForFinished(20);
        if (m_process.state() == QProcess::Running && accepts(m_port))
            return true;
        const QString log = errorLog() + readFile(m_dir.filePath(QStringLiteral("output.log")));
        stop(5000);
        m_error = QStringLiteral("nginx did not start: ") + log.right(2000);
        if (!log.contains(QStringLiteral("Address already in use")))
            return false;
    }
    return false;
}

int NginxProcess::stop(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    // SIGQUIT: finish the answers in flight, then end with every worker.
    ::kill(pid_t(m_process.processId()), SIGQUIT);
    if (!m_process.waitForFinished(timeoutMs)) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(-1);
        }
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}
