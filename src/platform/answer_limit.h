// A network answer held to a size: the reply ends as soon as the length it
// announces, or the bytes received so far, pass the limit, so that an
// endless answer stops there instead of filling the memory.
#pragma once

#include <QMetaObject>
#include <QNetworkReply>

#include <memory>

namespace halvane::platform {

// Watches `reply` from now on; the flag says, once it has finished, whether
// it was ended for being larger than `largest` bytes.
inline std::shared_ptr<const bool> endWhenLarger(QNetworkReply *reply, qint64 largest)
{
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge, largest](qint64 received, qint64 total) {
        if (!*tooLarge && (received > largest || total > largest)) {
            *tooLarge = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    return tooLarge;
}

} // namespace halvane::platform
