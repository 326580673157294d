#include "view/message/message_search.h"

#include "common/detached.h"
#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

MessageSearch::MessageSearch(QObject *parent)
    : MessageListScreen(parent)
{
    model()->setAlbum(listAlbum);
    connect(this, &MessageListScreen::catalogueChanged, this, [this] { m_viewModel.setCatalogue(catalogue()); });
}

void MessageSearch::setQuery(const QString &query)
{
    if (m_query == query) {
        return;
    }
    m_query = query;
    Q_EMIT queryChanged();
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
    const quint64 load = m_lookups.next();
    setErrorText(QString());
    setBusy(true);
    runDetached(lookup(load, m_query), u"searching"_s, lcScreens());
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
