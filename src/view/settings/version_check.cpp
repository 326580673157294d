/*
 * Runs the version screen's check. checkVersion starts _checkVersion detached, with failures
 * logged under lcScreens. _checkVersion guards both the screen and its content server, and counts
 * the request in m_pending so that checking() is true while it waits. It then awaits the server's
 * answer and emits the notice key that noticeFor picks, or "CFailed" when there is no server or a
 * ContentError is thrown.
 */
#include "view/settings/version_check.h"

#include "common/detached.h"
#include "common/guard.h"
#include "common/logging.h"
#include "platform/content_server.h"

using namespace Qt::StringLiterals;

namespace halvane {

Version::Version(QObject *parent)
    : QObject(parent)
{
}

QString Version::noticeFor(const QJsonValue &data, const QString &version)
{
    return data.isString() && data.toString() == version ? u"YDate"_s : u"UAvailable"_s;
}

void Version::checkVersion()
{
    runDetached(_checkVersion(), u"checking the version"_s, lcScreens());
}

QCoro::Task<> Version::_checkVersion()
{
    const Guard self(this);
    // A missing server ends the check at once with "CFailed", before m_pending is raised, so
    // checking never turns true for it.
    const Guard<ContentServer> server(m_server);
    if (!server) {
        Q_EMIT notice(u"CFailed"_s);
        co_return;
    }
    // A counter rather than a flag: with two checks in flight, checking stays true until both have
    // ended.
    ++m_pending;
    Q_EMIT checkingChanged();
    QString key;
    try {
        auto answer = server->get(operation, ContentServer::Data::Optional);
        const QJsonValue data = co_await std::move(answer);
        // The answer can arrive after the screen is destroyed, so m_version is read only while the
        // guard still holds it.
        if (self) {
            key = noticeFor(data, m_version);
        }
    } catch (const ContentError &error) {
        qCInfo(lcScreens).noquote() << u"the version check failed: "_s + error.message();
        key = u"CFailed"_s;
    }
    // A screen destroyed during the wait ends the task here, without touching m_pending or
    // emitting on a dead object; the failure path reaches the same test.
    if (!self) {
        co_return;
    }
    --m_pending;
    Q_EMIT checkingChanged();
    Q_EMIT notice(key);
}

} // namespace halvane
