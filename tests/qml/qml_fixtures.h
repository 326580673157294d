// Fixtures of the Qt Quick tests (module Halvane.Testing): they drive the
// program's real objects, which the tests reach through Halvane.Core.
#pragma once

#include "transcript/transcript_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace halvane {

class AppServices;
class FakeAudioPlayer;

// The services the fixtures drive: the test run's, which its setup gives
// here before the first test and takes back after the last.
void useServices(AppServices *services);

// Fills a transcript model from LRC text for the view tests.
class TranscriptFixture : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // A new model (QML cannot create one: PlayingLrc makes them in the
    // program), filled from `lrc`; the fixture owns it.
    Q_INVOKABLE halvane::TranscriptListModel *model(const QString &lrc = QString());
    Q_INVOKABLE void fill(halvane::TranscriptListModel *model, const QString &lrc);
};

// Plays the part of the audio engine under the real audio handler and
// PageManager (a FakeAudioPlayer): the views under test see PageManager
// change exactly as it does when the engine reports.
class PlayerFixture : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // What the player was asked to do since the last clearCalls():
    // "play", "seekToPrevious", "seek 55000000 -1" …
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)
public:
    explicit PlayerFixture(QObject *parent = nullptr);

    QStringList calls() const;
    Q_INVOKABLE void clearCalls();

    // An empty queue: no current message, idle and paused; no calls.
    Q_INVOKABLE void reset();
    // A queue of `count` messages ("u1", "u2" …) with the one at `start` current.
    Q_INVOKABLE void loadSongs(int count, int start = 0);
    Q_INVOKABLE void skipTo(int queuePosition);
    // A queue of `count` messages, each `durationMs` long, restored as at
    // start with the one at `current` at `positionMs`.
    Q_INVOKABLE void restoreSongs(int count, int current, qint64 positionMs, qint64 durationMs);
    Q_INVOKABLE void setProcessingState(int state);
    Q_INVOKABLE void setPlaying(bool playing);
    // The stream broke off and is being opened again (buffering), or not any more.
    Q_INVOKABLE void setReconnecting(bool reconnecting);
    // The duration and the position in ms; the position reaches PageManager
    // with the report that goes out as playback starts (the player is paused
    // and resumed when it plays, started and paused when it does not).
    Q_INVOKABLE void setProgress(qint64 currentMs, qint64 totalMs);
    // The position of the last seek in ms; -1 without one.
    Q_INVOKABLE double lastSeekMs() const;

Q_SIGNALS:
    void callsChanged();

private:
    FakeAudioPlayer &player() const;
};

// The catalogue of the test's services, filled from the test.
class CatalogueFixture : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Counts the replacements finished.
    Q_PROPERTY(int replaced READ replaced NOTIFY replacedChanged)
public:
    using QObject::QObject;
    int replaced() const { return m_replaced; }
    // Replaces the messages with `rows` (maps of the message table's
    // columns); `replaced` counts up once they are stored.
    Q_INVOKABLE void replace(const QVariantList &rows);
    // Replaces the catalogue with `count` messages numbered "c1", "c2" …
    // (none: an empty catalogue); returns once it is stored.
    Q_INVOKABLE void fill(int count);

Q_SIGNALS:
    void replacedChanged();

private:
    QCoro::Task<> replaceNow(QList<QVariantMap> rows);
    int m_replaced = 0;
};

namespace testing {
class RangeServer;
}

// Recordings to download, served on loopback.
class DownloadFixture : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    DownloadFixture();
    ~DownloadFixture() override;
    // The address of a recording of `bytes` bytes named `name`.
    Q_INVOKABLE QString serve(const QString &name, int bytes);
    // Later answers stop after their headers and `bytes` bytes until release().
    Q_INVOKABLE void hold(int bytes);
    Q_INVOKABLE void release();

private:
    std::unique_ptr<testing::RangeServer> m_server;
};

} // namespace halvane
