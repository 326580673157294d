#include "app/catalogue_uri_opener.h"

#include "audio_helpers/player_invoke.h"
#include "common/logging.h"
#include "db_helpers/message.h"
#include "store/catalogue_store.h"
#include "store/settings_store.h"
#include "view/message/all_message.h"

#include <QUrl>

#include <exception>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// The address in one form, whichever form it came in: percent-encoded where
// it must be, decoded where it may be.
QString normalRecording(const QString &address)
{
    const QUrl url = QUrl::fromEncoded(QUrl(address, QUrl::TolerantMode).toEncoded(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s) || url.host().isEmpty()) {
        return {};
    }
    return url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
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
    const QString normal = normalRecording(a);
    return !normal.isEmpty() && normal == normalRecording(b);
}

QCoro::Task<bool> CatalogueUriOpener::open(QString uri)
{
    const QString wanted = normalRecording(uri);
    if (wanted.isEmpty()) {
        co_return false;
    }
    QList<Message> messages;
    QString source;
    try {
        QCoro::Task<QList<Message>> read = m_catalogue.all();
        messages = co_await std::move(read);
        QCoro::Task<QString> readSource = m_settings.readSource();
        source = co_await std::move(readSource);
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << u"opening %1 failed: %2"_s.arg(uri, QString::fromUtf8(error.what()));
        co_return false;
    }
    for (const Message &message : std::as_const(messages)) {
        if (normalRecording(message.url) == wanted) {
            m_invoke.playerPlayProcessDebounce(QList<QVariantMap>{m_invoke.playRequestMap(message, AllMessage::listAlbum, source)}, 0);
            co_return true;
        }
    }
    co_return false;
}

} // namespace halvane
