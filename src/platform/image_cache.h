// Network images (covers) for QML with a disk cache, so a cover shown once
// shows again without the network.
#pragma once

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

#include <atomic>

namespace halvane::platform {

class CachedNetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory
{
public:
    // `directory` empty: Halvane's cache folder of the platform.
    explicit CachedNetworkAccessManagerFactory(QString directory = QString());

    // Called on the image loading threads: each manager gets a cache folder of its own.
    QNetworkAccessManager *create(QObject *parent) override;

private:
    QString m_directory;
    std::atomic<int> m_created{0};
};

} // namespace halvane::platform
