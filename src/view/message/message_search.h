// The search page's state: the query, the lookup for it and what it found.
//
// Every change of the query starts a lookup, and so does submitting it; only
// the latest lookup is shown: one that finishes after a newer one has started
// is ignored. While the latest runs the page is busy; when it fails the page
// shows "Error: " and the error's text; otherwise the list of what it found.
// Found messages play as the list "Search", always under the preacher's
// Chinese name, whatever the audio source.
//
// Beside the titles, the same query looks in the transcripts' words (when an
// indexer is given): the messages said to hold it, best first, each with its
// found lines. Pressing a line plays its message alone, from the line's time
// (from its beginning under the English recordings, whose timing is their
// own).
#pragma once

#include "search/transcript_hits_model.h"
#include "search/transcript_indexer.h"
#include "view/common/message_list_screen.h"
#include "view/message/search_view_model.h"

namespace halvane {

class MessageSearch : public MessageListScreen
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // The latest lookup is still running.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // "Error: " and the reason when the latest lookup failed; empty otherwise.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    // The list shows the results of a submitted query, not suggestions.
    Q_PROPERTY(bool submitted READ submitted NOTIFY submittedChanged)
    Q_PROPERTY(halvane::TranscriptIndexer *transcripts READ transcripts WRITE setTranscripts NOTIFY transcriptsChanged)
    Q_PROPERTY(halvane::TranscriptHitsModel *transcriptHits READ transcriptHits CONSTANT)
    // The latest look in the transcripts is still running.
    Q_PROPERTY(bool transcriptBusy READ transcriptBusy NOTIFY transcriptBusyChanged)
public:
    static inline const QString listAlbum = QStringLiteral("Search");

    explicit MessageSearch(QObject *parent = nullptr);

    QString album() const override { return listAlbum; }

    QString query() const { return m_query; }
    // A new text starts a lookup for its suggestions.
    void setQuery(const QString &query);
    bool busy() const { return m_busy; }
    QString errorText() const { return m_errorText; }
    bool submitted() const { return m_submitted; }

    // Looks the current query up again and shows its results.
    Q_INVOKABLE void submit();

    TranscriptIndexer *transcripts() const { return m_transcripts; }
    void setTranscripts(TranscriptIndexer *indexer);
    TranscriptHitsModel *transcriptHits() { return &m_hits; }
    bool transcriptBusy() const { return m_transcriptBusy; }
    // Plays the message of a found line from the line's time; false for a
    // row that is no line.
    Q_INVOKABLE bool playHit(int row);

    QCoro::Task<> _switchMessages(QString) override { co_return; }

Q_SIGNALS:
    void queryChanged();
    void busyChanged();
    void errorTextChanged();
    void submittedChanged();
    void transcriptsChanged();
    void transcriptBusyChanged();

protected:
    // The page opens with an empty query and shows nothing.
    void open() override {}
    // The search always plays under the Chinese name.
    QString sourceForRequests() const override { return QStringLiteral("32k"); }

private:
    void startLookup();
    QCoro::Task<> lookup(quint64 load, QString query);
    QCoro::Task<> lookInTranscripts(quint64 load, QString query);
    void setTranscriptBusy(bool busy);
    void setBusy(bool busy);
    void setErrorText(const QString &text);
    void setSubmitted(bool submitted);

    SearchViewModel m_viewModel;
    QString m_query;
    // Only the latest lookup shows.
    LoadCounter m_lookups;
    bool m_busy = false;
    QString m_errorText;
    bool m_submitted = false;
    QPointer<TranscriptIndexer> m_transcripts;
    TranscriptHitsModel m_hits;
    bool m_transcriptBusy = false;
};

} // namespace halvane
