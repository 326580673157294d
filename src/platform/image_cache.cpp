#include "platform/image_cache.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace halvane::platform {

CachedNetworkAccessManagerFactory::CachedNetworkAccessManagerFactory(QString directory)
    : m_directory(directory.isEmpty()
                      ? QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(u"images"_s)
                      : std::move(directory))
{
}

QNetworkAccessManager *CachedNetworkAccessManagerFactory::create(QObject *parent)
{
    auto *network = new QNetworkAccessManager(parent);
    auto *cache = new QNetworkDiskCache(network);
    cache->setCacheDirectory(QDir(m_directory).filePath(QString::number(m_created++)));
    cache->setMaximumCacheSize(32 * 1024 * 1024);
    network->setCache(cache);
    return network;
}

} // namespace halvane::platform
