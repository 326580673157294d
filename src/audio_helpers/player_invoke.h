// Play requests: how a list screen starts playback.
//
// A screen turns its list into play-request maps (one per message, with the
// keys id, title, album, artist, artUri, number, address and url, all texts)
// and hands them with a start position to playerPlayProcessDebounce. Of
// several requests made less than 500 ms apart only the last is played, 500 ms
// after it was made: PlayerInvoke then stops the player, turns shuffle off,
// loads the list as the new queue at the start position, plays, and turns
// shuffle on again if it was on.
#pragma once

#include "audio_helpers/play_request.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace halvane {

class PageManager;
struct Message;

class PlayerInvoke : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr std::chrono::milliseconds debounceDelay{500};

    // `mediaHost` is the base address of the host of the cover image.
    PlayerInvoke(PageManager &pageManager, QUrl mediaHost, QObject *parent = nullptr);

    // The cover image on the media host: <mediaHost>/player/img/taq.jpg.
    Q_INVOKABLE QString coverUri() const;

    // The play-request map of a message in the list labelled `album`;
    // `source` is the audio source setting, which picks the preacher's name.
    QVariantMap playRequestMap(const Message &message, const QString &album, const QString &source) const;
    // Without the address (the favourites' requests).
    QVariantMap playRequestMapWithoutAddress(const Message &message, const QString &album,
                                             const QString &source) const;

    // Replaces any request still waiting; this one plays after 500 ms unless
    // a newer one replaces it. Returns at once.
    void playerPlayProcessDebounce(QList<QVariantMap> playList, int startPosition);
    // The same, the message at `startPosition` playing from `fromMs` in
    // (a transcript line's time) instead of where it would start.
    void playerPlayProcessDebounce(QList<QVariantMap> playList, int startPosition, qint64 fromMs);
    Q_INVOKABLE void playerPlayProcessDebounce(const QVariantList &playList, int startPosition);

    // Runs one request: stop, shuffle off, the new queue at `startPosition`
    // (a negative one counts as 0), play, shuffle back on if it was on. A
    // failure ends the sequence at its step.
    QCoro::Task<> init(int startPosition, QList<QVariantMap> playList, qint64 fromMs = 0);

    bool isRequestPending() const { return m_timer.isActive(); }
    // How long until the waiting request plays (negative: none waits).
    std::chrono::milliseconds requestDueIn() const { return m_timer.remainingTimeAsDuration(); }

private:
    void fire();

    PageManager &m_pageManager;
    QUrl m_mediaHost;
    QTimer m_timer;
    QList<QVariantMap> m_pendingList;
    int m_pendingStart = 0;
    qint64 m_pendingFrom = 0;
};

} // namespace halvane
