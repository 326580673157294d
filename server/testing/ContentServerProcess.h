#pragma once

// Starts the real halvane-content-server for a test: on 127.0.0.1 with a port
// chosen by the system, serving the demo content of this build (or another
// directory), with its own temporary store and request log.
//
//   ContentServerProcess server;
//   QVERIFY2(server.start(), qPrintable(server.errorString()));
//   QUrl list = server.url("/?s=Message.Message.List");
//   ...
//   QCOMPARE(server.stop(), 0);   // SIGTERM; the destructor kills instead
//
// Qt Core only; usable without a running event loop. The server is killed when
// the thread that started it ends (PR_SET_PDEATHSIG): start it from the test's
// main thread.

#include <QDateTime>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

class ContentServerProcess {
public:
    struct Options {
        QString contentDir;        // empty: demoContentDir()
        QString storeFile;         // empty: a file in this object's temporary directory; or a postgresql:// address
        QString publicUrl;         // --public-url, when set
        QString versionAnswer;     // --version-answer, when set
        bool fakeClock = false;    // run on a clock that setNow() moves
        QDateTime now;             // the fake clock's first time; invalid: the current time
        QStringList extraArguments;
    };

    ContentServerProcess();
    explicit ContentServerProcess(Options options);
    ~ContentServerProcess();
    ContentServerProcess(const ContentServerProcess &) = delete;
    ContentServerProcess &operator=(const ContentServerProcess &) = delete;

    // Starts the server and waits for its listening line. May be called again
    // after stop() or kill(); the store and the log are kept.
    bool start(int timeoutMs = 30000);
    // SIGTERM, then waits; returns the exit code, or -1 after a crash or when
    // the server had to be killed.
    int stop(int timeoutMs = 30000);
    // SIGKILL, then waits.
    void kill();
    // Waits for the server to end by itself (for example after a signal the
    // test sent to processId()); same result as stop().
    int waitForExit(int timeoutMs = 30000);
    bool isRunning() const;

    QUrl baseUrl() const; // http://127.0.0.1:<port>
    QUrl url(const QString &pathAndQuery) const;
    quint16 port() const { return m_port; }
    qint64 processId() const;
    QString listeningLine() const { return m_listeningLine; }

    // Only with Options::fakeClock.
    void setNow(const QDateTime &time);

    QString storeFile() const { return m_storeFile; }
    QString logFile() const;
    QString log() const;    // the request log so far
    QString errorString() const { return m_error; }

    static QString serverBinary();    // HALVANE_CONTENT_SERVER_BIN
    static QString demoContentDir();  // HALVANE_DEMO_CONTENT_DIR
    // demoContentDir()/manifest.json: pool files, durations, the numbers of
    // the messages that use the short recordings, and so on.
    static QJsonObject demoManifest();

private:
    Options m_options;
    QTemporaryDir m_dir;
    QString m_storeFile;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_listeningLine;
    QString m_error;
};
