#pragma once

// Starts Debian's nginx for a test or a benchmark with the deployment's own
// site file (deploy/nginx-halvane.conf), filled in with the test's content
// directory, a free port on 127.0.0.1 and the content servers behind it. Its
// pid file, logs and temporary folders live in a temporary directory, so it
// needs no root (started as root, its workers stay root too, so that they
// can read a build tree that "nobody" cannot reach).
//
//   NginxProcess nginx({.servers = {server.port()}});
//   QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
//   QUrl list = nginx.url("/?s=Message.Message.List");
//
// When nginx is not installed start() fails and says so (package nginx).
// Qt Core only; usable without a running event loop.

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

class NginxProcess {
public:
    struct Options {
        QString contentDir;        // empty: ContentServerProcess::demoContentDir()
        QList<quint16> servers;    // content servers on 127.0.0.1; at least one
        int workers = 1;           // worker processes
        QString extraHttp;         // more http-level directives, as they are
    };

    explicit NginxProcess(Options options);
    ~NginxProcess(); // stops nginx
    NginxProcess(const NginxProcess &) = delete;
    NginxProcess &operator=(const NginxProcess &) = delete;

    bool start(int timeoutMs = 30000);
    // Graceful stop; returns nginx's exit code, or -1 after a crash or a kill.
    int stop(int timeoutMs = 30000);

    quint16 port() const { return m_port; }
    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    QUrl url(const QString &pathAndQuery) const { return QUrl(baseUrl().toString() + pathAndQuery); }
    QString errorString() const { return m_error; }
    QString errorLog() const;
    QString accessLog() const;
    // The site file as it was filled in.
    QString siteFile() const;

    static QString binary();    // /usr/sbin/nginx, or HALVANE_NGINX_BIN
    static QString siteTemplate(); // deploy/nginx-halvane.conf of the source tree

private:
    bool writeConfig();

    Options m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
