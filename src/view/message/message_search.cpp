/*
 * Drives the search page. Each change of the query, and each submit, starts two coroutines under
 * one ticket from m_lookups. One asks the view model for matching messages. The other searches the
 * transcript index. When each finishes, it checks that the page still exists and that its ticket
 * is the latest before it writes to the list model or to the hits model, so late results for an
 * older query are dropped. The busy, error and submitted properties emit their signals only when
 * their values change.
 */
#include "view/message/message_search.h"

#include "common/detached.h"
#include "common/logging.h"
#include "store/settings_store.h"

using namespace Qt::StringLiterals;

namespace halvane {

MessageSearch::MessageSearch(QObject *parent)
    : MessageListScreen(parent)
{
    // The list model's album is fixed to "Search" here, matching album(), so play requests built
    // from this list carry that album.
    model()->setAlbum(listAlbum);
    // The view model holds its own catalogue pointer, so it has to be told each time the screen's
    // catalogue changes; otherwise it keeps searching the old one.
    connect(this, &MessageListScreen::catalogueChanged, this, [this] { m_viewModel.setCatalogue(catalogue()); });
}

void MessageSearch::setQuery(const QString &query)
{
    // The same text starts no new lookup, so the submitted flag and the shown results stay as they
    // are.
    if (m_query == query) {
        return;
    }
    m_query = query;
    Q_EMIT queryChanged();
    // Editing the text turns the list back into suggestions before the new lookup starts.
    setSubmitted(false);
    startLookup();
}

void MessageSearch::submit()
{
    setSubmitted(true);
    startLookup();
}

void MessageSearch::startLookup()
{
    // One ticket serves both the title lookup and the transcript search, so a newer query makes
    // both results of the older one stale at once.
    const quint64 load = m_lookups.next();
    setErrorText(QString());
    setBusy(true);
    // Both coroutines run detached and at the same time; neither waits for the other, and each
    // clears its own busy flag.
    runDetached(lookup(load, m_query), u"searching"_s, lcScreens());
    runDetached(lookInTranscripts(load, m_query), u"searching the transcripts"_s, lcScreens());
}

void MessageSearch::setTranscripts(TranscriptIndexer *indexer)
{
    if (m_transcripts != indexer) {
        m_transcripts = indexer;
        Q_EMIT transcriptsChanged();
    }
}

QCoro::Task<> MessageSearch::lookInTranscripts(quint64 ticket, QString query)
{
    const Guard self(this);
    const Guard<TranscriptIndexer> indexer(m_transcripts);
    const Guard<CatalogueStore> catalogue(this->catalogue());
    // Unlike the title lookup, a query of only blanks counts as empty here: the hits are cleared
    // at once and the index is not touched.
    if (query.trimmed().isEmpty() || !indexer || !catalogue) {
        m_hits.setGroups(query, {});
        setTranscriptBusy(false);
        co_return;
    }
    setTranscriptBusy(true);
    QList<TranscriptHitsModel::Group> groups;
    try {
        QList<TranscriptIndex::MessageHits> found;
        QString damage;
        try {
            auto search = indexer->index().search(query);
            found = co_await std::move(search);
        } catch (const DbError &error) {
            // Only a damaged index is recovered from; any other database error reaches the outer
            // catch, is logged, and leaves the groups empty.
            if (!TranscriptIndex::isDamage(error.message())) {
                throw;
            }
            damage = error.message();
        }
        if (!damage.isEmpty() && indexer) {
            // Made again from the stored lines; nothing else is touched.
            qCWarning(lcScreens).noquote() << u"the transcript index is damaged; making it again: "_s + damage;
            // The rebuild is awaited before the second search; if the second search fails, it goes
            // to the outer catch and no further rebuild is tried.
            auto rebuilt = indexer->index().rebuild();
            co_await std::move(rebuilt);
            if (!indexer) {
                co_return;
            }
            auto again = indexer->index().search(query);
            found = co_await std::move(again);
        }
        if (!self || !m_lookups.isLatest(ticket) || !catalogue) {
            co_return;
        }
        QStringList numbers;
        for (const auto &hits : std::as_const(found)) {
            numbers.append(hits.number);
        }
        // All found numbers are read in one call; the groups keep the index's order, and each
        // pairs the catalogue's message with its found lines.
        auto read = catalogue->byNumbers(numbers);
        const QList<Message> messages = co_await std::move(read);
        QHash<QString, Message> byNumber;
        for (const Message &message : messages) {
            byNumber.insert(message.number, message);
        }
        // Only what the catalogue holds can play.
        for (auto &hits : found) {
            if (const auto at = byNumber.constFind(hits.number); at != byNumber.constEnd()) {
                groups.append({*at, std::move(hits.lines), false});
            }
        }
    } catch (const std::exception &error) {
        qCWarning(lcScreens).noquote() << u"searching the transcripts failed: "_s + QString::fromUtf8(error.what());
    }
    // An exception also ends up here, so the latest search shows an empty hit list and its busy
    // flag clears.
    if (!self || !m_lookups.isLatest(ticket)) {
        co_return;
    }
    m_hits.setGroups(query, std::move(groups));
    setTranscriptBusy(false);
}

bool MessageSearch::playHit(int row)
{
    const auto target = m_hits.target(row);
    PlayerInvoke *invoke = playerInvoke();
    if (!target || !invoke) {
        return false;
    }
    // The "128k" recordings share the "32k" timing; the English ones do not.
    const bool ownTiming = settings() && settings()->source() == u"32ke"_s;
    // A play list of one item, started at index 0.
    QList<QVariantMap> one{invoke->playRequestMap(target->message, listAlbum, sourceForRequests())};
    invoke->playerPlayProcessDebounce(std::move(one), 0, ownTiming ? 0 : target->startMs);
    return true;
}

void MessageSearch::setTranscriptBusy(bool busy)
{
    if (m_transcriptBusy != busy) {
        m_transcriptBusy = busy;
        Q_EMIT transcriptBusyChanged();
    }
}

QCoro::Task<> MessageSearch::lookup(quint64 load, QString query)
{
    const Guard self(this);
    QList<Message> found;
    QString failure;
    bool failed = false;
    try {
        auto suggest = m_viewModel.getSuggest(std::move(query));
        found = co_await std::move(suggest);
    } catch (const std::exception &error) {
        failed = true;
        failure = QString::fromUtf8(error.what());
    }
    // Gone, or a newer lookup has started since: this one is not shown.
    if (!self || !m_lookups.isLatest(load)) {
        co_return;
    }
    if (failed) {
        qCWarning(lcScreens).noquote() << u"searching failed: "_s + failure;
        // Nothing stale stays behind the message to be played.
        model()->setMessages({});
        setErrorText(u"Error: "_s + failure);
    } else {
        model()->setMessages(std::move(found));
    }
    // Only the latest lookup gets this far, so busy clears exactly when the newest query is
    // answered; a stale lookup leaves busy for the newer one to clear.
    setBusy(false);
    Q_EMIT loaded();
}

void MessageSearch::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT busyChanged();
    }
}

void MessageSearch::setErrorText(const QString &text)
{
    if (m_errorText != text) {
        m_errorText = text;
        Q_EMIT errorTextChanged();
    }
}

void MessageSearch::setSubmitted(bool submitted)
{
    if (m_submitted != submitted) {
        m_submitted = submitted;
        Q_EMIT submittedChanged();
    }
}

} // namespace halvane
