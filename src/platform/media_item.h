// A queue entry as the screens and the media session see it.
#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace halvane {

struct MediaItem {
    QString id;
    QString title;
    QString album;
    QString artist;
    QUrl artUri;
    std::optional<std::chrono::microseconds> duration;
    // "url" (the recording's address), "number" and "address".
    QVariantMap extras;

    QString url() const { return extras.value(QStringLiteral("url")).toString(); }
    QString number() const { return extras.value(QStringLiteral("number")).toString(); }
    // The recording this item plays: its address in one spelling (the
    // address it was asked by when it plays from a kept file, extras
    // "recording").
    QString recording() const
    {
        const QString asked = extras.value(QStringLiteral("recording")).toString();
        return recordingKey(asked.isEmpty() ? url() : asked);
    }

    // A recording is known by its address: each audio source has its own
    // recording of a message, at its own address. The same address, as the
    // catalogue gives it or percent-encoded as a play request carries it,
    // gives the same key.
    static QString recordingKey(const QString &url)
    {
        return url.isEmpty() ? QString() : QUrl(url).toString(QUrl::FullyEncoded);
    }

    // Two media items are the same item when their ids are equal.
    friend bool operator==(const MediaItem &a, const MediaItem &b) { return a.id == b.id; }
};

} // namespace halvane

Q_DECLARE_METATYPE(halvane::MediaItem)
