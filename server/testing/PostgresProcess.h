#pragma once

// Starts a PostgreSQL server of its own for a test: a new cluster in a
// temporary directory (initdb), listening on 127.0.0.1 with a free port,
// with the superuser "halvane" and no password (trust on loopback).
//
//   PostgresProcess postgres;
//   QVERIFY2(postgres.start(), qPrintable(postgres.errorString()));
//   QVERIFY2(postgres.createDatabase("a"), qPrintable(postgres.errorString()));
//   QString store = postgres.url("a");   // postgresql://halvane@127.0.0.1:PORT/a
//
// PostgreSQL refuses to run as root, so as root the cluster belongs to, and
// its programs run as, the unprivileged user "nobody" (through runuser).
// The programs are Debian's (/usr/lib/postgresql/<version>/bin, package
// postgresql); HALVANE_POSTGRES_BIN names another folder. When they are
// missing start() fails and says so: tests must not pass without the
// database they test.
//
// Qt Core only; usable without a running event loop.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PostgresProcess {
public:
    PostgresProcess();
    ~PostgresProcess(); // stops the server
    PostgresProcess(const PostgresProcess &) = delete;
    PostgresProcess &operator=(const PostgresProcess &) = delete;

    // Makes the cluster (the first time) and starts the server; waits until
    // it accepts connections.
    bool start(int timeoutMs = 120000);
    // Fast shutdown: open connections are cut.
    bool stop();
    bool isRunning() const { return m_running; }

    bool createDatabase(const QString &name);
    quint16 port() const { return m_port; }
    QString url(const QString &database = QStringLiteral("postgres")) const;
    QString errorString() const { return m_error; }
    QString serverLog() const;

    // The folder of initdb, pg_ctl and createdb; empty when not installed.
    static QString binDir();

private:
    bool run(const QString &program, const QStringList &arguments, int timeoutMs, bool asOwner);

    QTemporaryDir m_dir;
    bool m_initialised = false;
    bool m_running = false;
    quint16 m_port = 0;
    QString m_error;
};
