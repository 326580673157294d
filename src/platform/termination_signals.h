// The desktop ends a program with SIGTERM (log-out, shut-down, a task
// manager), a terminal with SIGINT or SIGHUP. Their default ends the process
// on the spot; this turns the first of them into a Qt signal, so that the
// program can end as on a quit (the player released, the last listening
// position written, the window's place saved). A second one while that runs
// ends the process as by default. One instance at a time.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace halvane::platform {

class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    static void handle(int signalNumber);
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace halvane::platform
