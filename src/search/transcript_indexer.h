// Keeps the transcript index in step with the catalogue, in the background:
// after each catalogue load (start()) it fetches the transcripts the index
// lacks, with the addresses and size limits of the AudioBook tab, parses them
// with the transcript parsers on a worker thread and stores their lines.
//
// Polite to the content server: at most `transfers` transcripts at once; an
// answer 429 or 5xx (or none at all) ends the run at once, and it is tried
// again after `retryAfter`. What was stored stays stored, so a later run (or
// a run after a restart) goes on where this one stopped. A stored transcript
// is fetched again only after `recheckAfter`, and stored again only when its
// files changed. A transcript that is too large, cannot be parsed or has no
// address is counted as failed and tried again only after `recheckAfter`.
// Messages kept for offline listening are read from their files.
//
// Which sources' hits play how: the transcripts are those of the "32k"
// catalogue. The "128k" recordings are the same recordings at a higher rate,
// with the same numbers and the same timing, so their hits play from the
// line's time as well. The English recordings ("32ke") are other recordings
// with their own timing: the indexer does not run for them (their numbers
// name no transcript), and a hit found from the index plays such a message
// from its beginning.
//
// Turned off (setEnabled(false)), it stops and the index is emptied.
#pragma once

#include "common/guard.h"
#include "search/transcript_index.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace halvane {

class CatalogueStore;
class ContentServer;
class SettingsStore;

class TranscriptIndexer : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(TranscriptIndexing)
    QML_SINGLETON
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // Of the catalogue's transcripts: how many there are, how many the index
    // holds and how many could not be indexed.
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
    Q_PROPERTY(int indexed READ indexed NOTIFY progressChanged)
    Q_PROPERTY(int failed READ failed NOTIFY progressChanged)
    // The content server asked us to wait: the run stopped and will go on later.
    Q_PROPERTY(bool waiting READ waiting NOTIFY runningChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
public:
    struct Options {
        int transfers = 2;
        std::chrono::milliseconds retryAfter{std::chrono::minutes(10)};
        std::chrono::milliseconds recheckAfter{std::chrono::hours(24 * 7)};
        std::chrono::milliseconds stall{std::chrono::seconds(30)};
    };
    // The main and extension files of a message kept for offline listening,
    // when it is kept.
    using KeptFiles = std::function<std::optional<std::pair<QString, QString>>(const QString &number)>;

    TranscriptIndexer(TranscriptIndex &index, CatalogueStore &catalogue, SettingsStore &settings,
                      ContentServer &server, Options options, QObject *parent = nullptr);
    TranscriptIndexer(TranscriptIndex &index, CatalogueStore &catalogue, SettingsStore &settings,
                      ContentServer &server, QObject *parent = nullptr)
        : TranscriptIndexer(index, catalogue, settings, server, Options{}, parent)
    {
    }
    ~TranscriptIndexer() override;

    void setKeptFiles(KeptFiles kept) { m_kept = std::move(kept); }
    TranscriptIndex &index() { return m_index; }

    bool running() const { return m_running; }
    bool waiting() const { return m_waiting; }
    int total() const { return m_total; }
    int indexed() const { return m_indexed; }
    int failed() const { return m_failed; }
    bool enabled() const { return m_enabled; }

    // Starts a run (or, while one runs, another one after it).
    void start();
    // Off: stops, and empties the index. On: starts a run.
    void setEnabled(bool on);
    // The current run, when one runs: completes once it has ended.
    QCoro::Task<> finished();
    // Ends the work for shutdown: no new transfer starts.
    void stop();

Q_SIGNALS:
    void runningChanged();
    void progressChanged();
    void enabledChanged();
    // One run ended (stopped early or not).
    void runEnded();

private:
    enum class Outcome { Stored, Unchanged, Failed, ServerBusy, Dropped };
    QCoro::Task<> run();
    QCoro::Task<> work(quint64 generation);
    QCoro::Task<Outcome> indexOne(QString number, TranscriptIndex::Document known, bool isKnown);
    bool current(const Guard<TranscriptIndexer> &self, quint64 generation) const;
    void setRunning(bool running, bool waiting);

    TranscriptIndex &m_index;
    QPointer<CatalogueStore> m_catalogue;
    QPointer<SettingsStore> m_settings;
    QPointer<ContentServer> m_server;
    Options m_options;
    KeptFiles m_kept;
    QNetworkAccessManager *m_network;
    QTemporaryDir m_folder;
    QTimer m_retry;

    // Raised by every stop, so that work begun before it stores nothing.
    quint64 m_generation = 0;
    bool m_enabled = true;
    bool m_running = false;
    bool m_waiting = false;
    bool m_again = false;
    bool m_stopped = false;
    bool m_busy = false; // this run met a busy server
    int m_total = 0;
    int m_indexed = 0;
    int m_failed = 0;
    QStringList m_queue;
    QHash<QString, TranscriptIndex::Document> m_known;
};

} // namespace halvane
