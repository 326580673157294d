// Network images (covers) for QML with a disk cache, so a cover shown once
// shows again without the network.
#pragma once

#include <QHash>
#include <QObject>
#include <QQmlNetworkAccessManagerFactory>
#include <QSet>
#include <QString>
#include <QUrl>

#include <atomic>

class QNetworkAccessManager;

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

// Plain copies of cover images in a private cache folder, for readers outside
// the program that take a cover by file (the desktop's media controls). The
// copy of an address is fetched at its first request of a run (again at each
// run, so a changed cover arrives); until it is there, and when it cannot be
// had, the fallback picture (the bundled cover) stands in for it.
class CoverFiles : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 largestCover = 8 * 1024 * 1024;

    // `directory` empty: "covers" in Halvane's private cache folder.
    // `fallbackResource`: a picture to stand in (a Qt resource path), or empty.
    explicit CoverFiles(QString directory = QString(), QString fallbackResource = QString(),
                        QObject *parent = nullptr);
    ~CoverFiles() override;

    // The file:// address of the copy of `cover` (an http or https address),
    // or of the stand-in; empty when there is neither. Starts fetching the
    // copy when this run has not yet; coverReady follows when it arrives.
    QUrl fileFor(const QUrl &cover);
    // Copies being fetched now.
    int pending() const { return m_pending; }

Q_SIGNALS:
    void coverReady(const QUrl &cover);

private:
    QString pathFor(const QUrl &cover) const;
    QString fallbackPath();
    void fetch(const QUrl &cover);

    QString m_directory;
    bool m_directoryTried = false;
    QString m_fallbackResource;
    QString m_fallbackPath;
    QNetworkAccessManager *m_network = nullptr;
    QSet<QUrl> m_fetched;
    int m_pending = 0;
};

} // namespace halvane::platform
