/*
 * Plans a "download all" for a message list: _plan puts each message with a url the queue has no
 * state for into m_plan, then sends HEAD requests in groups of lengthsAtOnce and adds up their
 * Content-Length. After that it emits askFirst when the plan passes askAboveCount messages or
 * askAboveBytes, or else calls confirm, which hands the whole plan to the queue as one batch.
 * m_busy is true while lengths are asked and makes start ignore repeated calls.
 */
#include "view/downloads/whole_list_download.h"

#include "common/detached.h"
#include "common/guard.h"
#include "common/logging.h"
#include "view/downloads/downloads_screen.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoroNetworkReply>

#include <memory>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// Lengths asked at once, and how long one may take.
constexpr int lengthsAtOnce = 4;
constexpr int lengthTimeoutMs = 10000;

} // namespace

WholeListDownload::WholeListDownload(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

WholeListDownload::~WholeListDownload()
{
    // A length still asked ends now; its coroutine sees the object gone.
    const auto replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        reply->abort();
    }
}

QString WholeListDownload::sizeText() const
{
    return DownloadListModel::sizeText(m_bytes);
}

void WholeListDownload::start()
{
    if (m_busy) {
        return;
    }
    runDetached(_plan(), u"planning a whole list's download"_s, lcScreens());
}

QCoro::Task<> WholeListDownload::_plan()
{
    if (!m_downloads || !m_model) {
        co_return;
    }
    const Guard self(this);
    m_plan.clear();
    m_bytes = 0;
    for (const Message &message : m_model->messages()) {
        if (message.url.isEmpty() || m_downloads->stateOf(message.url) != DownloadQueue::None) {
            continue;
        }
        DownloadRecord record;
        record.number = message.number;
        record.url = message.url;
        record.title = message.title;
        record.address = message.address.value_or(QString());
        record.messageId = message.id ? QString::number(*message.id) : QString();
        m_plan.append(record);
    }
    if (m_plan.isEmpty()) {
        Q_EMIT planChanged();
        Q_EMIT nothingToDo();
        co_return;
    }
    m_busy = true;
    Q_EMIT busyChanged();
    // The lengths, a few at a time; one the server does not give counts nothing.
    const QList<DownloadRecord> plan = m_plan;
    qint64 bytes = 0;
    for (qsizetype first = 0; first < plan.size(); first += lengthsAtOnce) {
        QList<QNetworkReply *> asked;
        for (qsizetype i = first; i < std::min<qsizetype>(first + lengthsAtOnce, plan.size()); ++i) {
            QNetworkRequest request{QUrl(plan.at(i).url)};
            // Asking for the identity encoding keeps Content-Length the size of the file rather
            // than of a compressed body.
            request.setRawHeader("Accept-Encoding", "identity");
            request.setTransferTimeout(lengthTimeoutMs);
            asked.append(m_network->head(request));
        }
        for (QNetworkReply *reply : asked) {
            // Each reply is deleted later on every path out of this iteration, including the
            // co_return when the object is gone.
            std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> held(reply, [](QNetworkReply *r) { r->deleteLater(); });
            co_await reply;
            if (!self) {
                co_return;
            }
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (reply->error() == QNetworkReply::NoError && length.isValid()) {
                // Failed replies or ones without a length add nothing: lengths 100 and 200 plus
                // one failure give 300.
                bytes += std::max<qint64>(length.toLongLong(), 0);
            }
        }
    }
    m_bytes = bytes;
    m_busy = false;
    Q_EMIT busyChanged();
    Q_EMIT planChanged();
    // With askAboveCount 20 and 500 MiB, 21 messages or 10 messages of 600 MiB ask first; 20
    // messages of 400 MiB go straight to the queue.
    if (m_plan.size() > askAboveCount || m_bytes > askAboveBytes) {
        Q_EMIT askFirst();
    } else {
        confirm();
    }
}

void WholeListDownload::confirm()
{
    if (!m_downloads || m_plan.isEmpty()) {
        return;
    }
    const int asked = int(m_plan.size());
    m_downloads->downloadBatch(m_plan);
    m_plan.clear();
    Q_EMIT planChanged();
    Q_EMIT started(asked);
}

} // namespace halvane
