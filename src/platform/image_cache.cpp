/*
 * Supplies QML's image loading with network managers that keep a disk cache, and keeps plain file
 * copies of cover images for readers that need a local file. CoverFiles::fileFor makes the cover
 * folder at its first call, starts one fetch per address per run, and answers with the copy
 * already on disk or else with the bundled fallback that fallbackPath copies out of the resources.
 * fetch checks the reply's status, size and first bytes before it writes the copy through
 * writeWholeFile and emits coverReady, after which a caller asks fileFor again to get the file.
 */
#include "platform/image_cache.h"

#include "common/logging.h"
#include "platform/directories.h"
#include "platform/whole_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace halvane::platform {

// An empty directory becomes an "images" folder under the platform's cache location; any other
// folder is used as given.
CachedNetworkAccessManagerFactory::CachedNetworkAccessManagerFactory(QString directory)
    : m_directory(directory.isEmpty()
                      ? QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(u"images"_s)
                      : std::move(directory))
{
}

QNetworkAccessManager *CachedNetworkAccessManagerFactory::create(QObject *parent)
{
    // The atomic counter hands each manager, whichever loading thread makes it, the next number as
    // its own cache folder: the first gets "0", the next "1", so no two managers share a
    // QNetworkDiskCache folder.
    auto *network = new QNetworkAccessManager(parent);
    // The cache is parented to the manager and goes when the manager is deleted.
    auto *cache = new QNetworkDiskCache(network);
    cache->setCacheDirectory(QDir(m_directory).filePath(QString::number(m_created++)));
    // 32 * 1024 * 1024 = 33,554,432 bytes, counted separately for each numbered folder.
    cache->setMaximumCacheSize(32 * 1024 * 1024);
    network->setCache(cache);
    return network;
}

namespace {

// The picture formats a cover may come in, told by their first bytes.
bool looksLikePicture(const QByteArray &data)
{
    // WebP takes two tests, "RIFF" at the start and "WEBP" at offset 8; on data shorter than 12
    // bytes mid returns fewer bytes and the comparison fails instead of reading past the end.
    return data.startsWith("\xFF\xD8\xFF") || data.startsWith("\x89PNG\r\n\x1A\n") || data.startsWith("GIF8")
           || (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP");
}

} // namespace

// An empty directory is kept empty here and resolved only at the first fileFor call.
CoverFiles::CoverFiles(QString directory, QString fallbackResource, QObject *parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_fallbackResource(std::move(fallbackResource))
{
}

CoverFiles::~CoverFiles() = default;

QString CoverFiles::pathFor(const QUrl &cover) const
{
    // The file name is the 40 hex digits of the SHA-1 of the fully encoded address, so each
    // address maps to one fixed name and nothing of the address itself reaches the file system.
    const QByteArray key = QCryptographicHash::hash(cover.toString(QUrl::FullyEncoded).toUtf8(),
                                                    QCryptographicHash::Sha1).toHex();
    QString suffix = QFileInfo(cover.path()).suffix().toLower();
    static const QStringList pictures{u"jpg"_s, u"jpeg"_s, u"png"_s, u"gif"_s, u"webp"_s};
    // Only a known picture ending is kept: ".../a.PNG" gives "<hash>.png", while ".../cover.php"
    // or no ending gives the bare hash.
    suffix = pictures.contains(suffix) ? u"."_s + suffix : QString();
    return QDir(m_directory).filePath(QString::fromLatin1(key) + suffix);
}

QString CoverFiles::fallbackPath()
{
    // The path is worked out once and kept in m_fallbackPath; an empty resource name (also left
    // after a failure) or no folder makes every later call answer at once.
    if (!m_fallbackPath.isEmpty() || m_fallbackResource.isEmpty() || m_directory.isEmpty()) {
        return m_fallbackPath;
    }
    QFile resource(m_fallbackResource);
    if (!resource.open(QIODevice::ReadOnly)) {
        qCInfo(lcMpris).noquote() << u"the bundled cover %1 is missing"_s.arg(m_fallbackResource);
        // Clearing the resource name keeps later calls from trying the missing resource again.
        m_fallbackResource.clear();
        return {};
    }
    const QByteArray data = resource.readAll();
    // Named "bundled-" plus the resource's file name, so ":/img/cover.png" becomes
    // "bundled-cover.png" in the cover folder.
    const QString path = QDir(m_directory).filePath(u"bundled-"_s + QFileInfo(m_fallbackResource).fileName());
    QFile existing(path);
    // An identical copy left by an earlier run is used as it is, not written again.
    const bool same = existing.open(QIODevice::ReadOnly) && existing.readAll() == data;
    QString error;
    if (same || writeWholeFile(path, data, &error)) {
        m_fallbackPath = path;
    } else {
        qCInfo(lcMpris).noquote() << u"the bundled cover could not be kept: "_s + error;
        m_fallbackResource.clear();
    }
    return m_fallbackPath;
}

QUrl CoverFiles::fileFor(const QUrl &cover)
{
    if (m_directory.isEmpty() && !m_directoryTried) {
        // Made at the first cover, not before: a run that plays nothing leaves no folder.
        m_directoryTried = true;
        m_directory = privateCacheDirectory(u"covers"_s);
    }
    // No folder could be made, so there is neither a copy nor a fallback to give.
    if (m_directory.isEmpty()) {
        return {};
    }
    // Only http and https addresses are copied; an invalid address or any other scheme goes
    // straight to the fallback.
    if (cover.isValid() && (cover.scheme() == u"http"_s || cover.scheme() == u"https"_s)) {
        const QString path = pathFor(cover);
        // m_fetched holds each address asked for in this run, so a cover is fetched once per run,
        // even when its fetch failed or is still running.
        if (!m_fetched.contains(cover)) {
            fetch(cover);
        }
        // A copy left by an earlier run is served at once while the new fetch runs; it is replaced
        // only if the new bytes differ.
        if (QFileInfo(path).isFile()) {
            return QUrl::fromLocalFile(path);
        }
    }
    const QString fallback = fallbackPath();
    return fallback.isEmpty() ? QUrl() : QUrl::fromLocalFile(fallback);
}

void CoverFiles::fetch(const QUrl &cover)
{
    // The address is marked before the request goes out, so a failed fetch is not tried again in
    // this run.
    m_fetched.insert(cover);
    // The manager is made at the first fetch; it has no disk cache set, unlike the ones the
    // factory makes.
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
    }
    QNetworkRequest request(cover);
    // After 30,000 ms with no data Qt ends the transfer with an error.
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_network->get(request);
    ++m_pending;
    // A cover larger than any cover is not read to its end.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // received counts the bytes so far; past 8,388,608 the reply is aborted, so finished comes
        // with an error and the failure is logged.
        if (received > largestCover) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, cover] {
        // deleteLater, not delete, since the reply is still emitting finished.
        reply->deleteLater();
        --m_pending;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Any network error or a status other than 200 leaves data empty, which the next test
        // treats as a failure.
        const QByteArray data = reply->error() == QNetworkReply::NoError && status == 200 ? reply->readAll()
                                                                                          : QByteArray();
        // The size is checked again on the whole body, whatever the progress reports said.
        if (data.isEmpty() || data.size() > largestCover || !looksLikePicture(data)) {
            qCInfo(lcMpris).noquote() << u"the cover %1 could not be kept for the media controls (%2)"_s.arg(
                cover.toString(), reply->error() != QNetworkReply::NoError ? reply->errorString()
                                  : status != 200                         ? u"HTTP %1"_s.arg(status)
                                                                          : u"not a picture"_s);
            return;
        }
        const QString path = pathFor(cover);
        QFile existing(path);
        // The same bytes as the kept copy end here without coverReady, since the file a reader
        // already has is unchanged.
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == data) {
            return;
        }
        // The reading handle is closed before the same path is written.
        existing.close();
        QString error;
        if (!writeWholeFile(path, data, &error)) {
            qCInfo(lcMpris).noquote() << u"the cover could not be kept for the media controls: "_s + error;
            return;
        }
        // Emitted only after a new or changed copy was written.
        Q_EMIT coverReady(cover);
    });
}

} // namespace halvane::platform
