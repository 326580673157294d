/*
 * Serves the desktop's requests to play a catalogue recording by its address. index() builds a
 * hash from each normalised recording address to message numbers, on a worker thread, and keeps it
 * until the catalogue store's revision changes. open() normalises the requested address and finds
 * its messages through that hash. It then reads those messages and picks the one to play.
 * Concurrent requests for one revision share a single build through a promise's future.
 */
#include "app/catalogue_uri_opener.h"

#include "audio_helpers/player_invoke.h"
#include "catalogue_load/message_load.h"
#include "common/logging.h"
#include "common/worker.h"
#include "db_helpers/message.h"
#include "store/catalogue_store.h"
#include "store/settings_store.h"
#include "view/message/all_message.h"

#include <QPromise>
#include <QUrl>

#include <QCoroFuture>

#include <exception>

using namespace Qt::StringLiterals;

namespace halvane {

// With a field limit of, say, 200 characters this admits addresses up to 1800 characters.
const qsizetype CatalogueUriOpener::maxUriLength = 9 * MessageLoad::maxFieldLength(MessageLoad::Field::Url);

namespace {

// The address in one form, whichever form it came in: percent-encoded where
// it must be, decoded where it may be.
QString normalRecording(const QString &address)
{
    const QUrl url = QUrl::fromEncoded(QUrl(address, QUrl::TolerantMode).toEncoded(), QUrl::StrictMode);
    // An empty result stands for "not a recording address"; callers treat it as a refusal.
    if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s) || url.host().isEmpty()) {
        return {};
    }
    // Path segments are resolved, so "/a/./b/../c" and "/a/c" normalise alike.
    return url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
}

size_t keyOf(const QString &normal)
{
    // The explicit zero seed makes the key depend on the text alone. Distinct addresses can still
    // share a key, which is why open() compares the normalised addresses again.
    return qHash(normal, size_t(0));
}

} // namespace

CatalogueUriOpener::CatalogueUriOpener(CatalogueStore &catalogue, SettingsStore &settings, PlayerInvoke &invoke)
    : m_catalogue(catalogue)
    , m_settings(settings)
    , m_invoke(invoke)
{
}

bool CatalogueUriOpener::sameRecording(const QString &a, const QString &b)
{
    // The length limit is checked before any parsing, so overlong input is never normalised.
    if (a.size() > maxUriLength || b.size() > maxUriLength) {
        return false;
    }
    const QString normal = normalRecording(a);
    // An address that does not normalise never matches, not even another such address.
    return !normal.isEmpty() && normal == normalRecording(b);
}

QCoro::Task<std::shared_ptr<const CatalogueUriOpener::Index>> CatalogueUriOpener::index()
{
    // A cached index is reused only while the catalogue revision is unchanged.
    const quint64 revision = m_catalogue.revision();
    if (m_index && m_index->revision == revision) {
        co_return m_index;
    }
    // A build already running for this revision is joined, not repeated.
    if (m_building && m_buildingRevision == revision) {
        // The future is copied first because m_building may be reset or replaced while this
        // coroutine is suspended.
        QFuture<std::shared_ptr<const Index>> building = *m_building;
        co_return co_await building;
    }
    auto promise = std::make_shared<QPromise<std::shared_ptr<const Index>>>();
    promise->start();
    m_building = promise->future();
    m_buildingRevision = revision;
    // Every waiter gets this coroutine's result, a null index included. m_building is cleared only
    // if no build for a newer revision has taken its place.
    const auto finish = [&](std::shared_ptr<const Index> made) {
        promise->addResult(made);
        promise->finish();
        if (m_buildingRevision == revision) {
            m_building.reset();
        }
        return made;
    };
    QList<Message> messages;
    try {
        QCoro::Task<QList<Message>> read = m_catalogue.all();
        messages = co_await std::move(read);
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << u"reading the catalogue's recording addresses failed: "_s + QString::fromUtf8(error.what());
        // A failed catalogue read hands null to this caller and to every joined waiter.
        co_return finish(nullptr);
    }
    QFuture<std::shared_ptr<const Index>> made = runOnWorker([messages = std::move(messages), revision] {
        auto index = std::make_shared<Index>();
        index->revision = revision;
        index->numbers.reserve(messages.size());
        for (const Message &message : messages) {
            const QString normal = normalRecording(message.url);
            // Messages whose address does not normalise are left out of the index.
            if (!normal.isEmpty()) {
                index->numbers.insert(keyOf(normal), message.number);
            }
        }
        return std::shared_ptr<const Index>(std::move(index));
    });
    std::shared_ptr<const Index> index = co_await made;
    // A newer catalogue's index may have come first.
    if (!m_index || m_index->revision <= revision) {
        m_index = index;
    }
    co_return finish(std::move(index));
}

QCoro::Task<bool> CatalogueUriOpener::open(QString uri)
{
    if (uri.size() > maxUriLength) {
        co_return false;
    }
    const QString wanted = normalRecording(uri);
    if (wanted.isEmpty()) {
        co_return false;
    }
    QList<Message> candidates;
    QString source;
    try {
        QCoro::Task<std::shared_ptr<const Index>> indexed = index();
        const std::shared_ptr<const Index> index = co_await std::move(indexed);
        if (!index) {
            co_return false;
        }
        // Every message number filed under this hash is read back, including those from hash
        // collisions.
        const QStringList numbers = index->numbers.values(keyOf(wanted));
        if (numbers.isEmpty()) {
            co_return false;
        }
        QCoro::Task<QList<Message>> read = m_catalogue.byNumbers(numbers);
        candidates = co_await std::move(read);
        QCoro::Task<QString> readSource = m_settings.readSource();
        source = co_await std::move(readSource);
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << u"opening %1 failed: %2"_s.arg(uri, QString::fromUtf8(error.what()));
        co_return false;
    }
    // Of messages at the same address, the one the All list shows first:
    // the largest id.
    const Message *found = nullptr;
    for (const Message &message : std::as_const(candidates)) {
        // A message without an id counts as -1, so any message with an id wins over it. The
        // address comparison drops messages whose hash merely collided with the wanted one.
        if ((!found || message.id.value_or(-1) > found->id.value_or(-1)) && normalRecording(message.url) == wanted) {
            found = &message;
        }
    }
    if (!found) {
        co_return false;
    }
    // The message is queued alone, under the All list's album, with no debounce delay.
    m_invoke.playerPlayProcessDebounce(QList<QVariantMap>{m_invoke.playRequestMap(*found, AllMessage::listAlbum, source)}, 0);
    co_return true;
}

} // namespace halvane
