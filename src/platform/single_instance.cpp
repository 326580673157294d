/*
 * Keeps one running program per session through a D-Bus name. claim() opens a private session-bus
 * connection and exports InstanceObject at the object path. It then tries to own the service name
 * without queueing; when the name is taken, it calls Activate on the owner with its content server
 * and activation token. On the owner's side, InstanceObject forwards that call to activate(),
 * which either runs the activation handler (or marks it pending) or refuses with its own content
 * server. release() drops the name and the object, and the destructor also closes the private
 * connection.
 */
#include "platform/single_instance.h"

#include "common/logging.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QThread>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// The object on /org/halvane/Halvane that the later starts call.
class InstanceObject : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.halvane.Halvane.Instance")
public:
    // Parented to the SingleInstance, so it is deleted along with it.
    explicit InstanceObject(SingleInstance *instance)
        : QObject(instance)
        , m_instance(instance)
    {
    }

public Q_SLOTS:
    // Brings the window forward, or fails with OtherContentServer (its
    // message: this program's content server) for a start with another one.
    Q_SCRIPTABLE void Activate(const QString &contentServer, const QString &activationToken)
    {
        // An empty answer means accepted; anything else is the running program's content server.
        const QString other = m_instance->activate(contentServer, activationToken);
        if (!other.isEmpty()) {
            // The error message carries the running content server, which claim() on the other
            // side returns with OtherContentServer.
            sendErrorReply(QString::fromLatin1(SingleInstance::otherContentServerError), other);
        }
    }

private:
    SingleInstance *m_instance;
};

// How long a later start waits for the running one's answer; a program busy
// starting up answers once its event loop runs.
constexpr int answerTimeoutMs = 15000;
// How long a later start keeps trying when the name changes hands under it.
constexpr int claimDeadlineMs = 5000;

} // namespace

// Starts as a placeholder connection with an empty name; the real one is opened on the first
// claim().
SingleInstance::SingleInstance(QUrl contentServer, QObject *parent)
    : QObject(parent)
    , m_contentServer(std::move(contentServer))
    , m_connection(QString())
{
}

SingleInstance::~SingleInstance()
{
    // Released first because unregistering needs the connection that is closed next.
    release();
    if (!m_connectionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

bool SingleInstance::sameContentServer(const QUrl &a, const QUrl &b)
{
    const auto normal = [](const QUrl &url) {
        QUrl normalized = url.adjusted(QUrl::NormalizePathSegments);
        QString path = normalized.path();
        while (path.endsWith(u'/')) {
            path.chop(1);
        }
        normalized.setPath(path);
        return normalized.toString(QUrl::FullyEncoded);
    };
    return normal(a) == normal(b);
}

SingleInstance::Claim SingleInstance::claim(const QString &activationToken)
{
    // Repeated claims after winning return First without touching the bus.
    if (m_owner) {
        return {Outcome::First, {}};
    }
    if (m_connectionName.isEmpty()) {
        // A connection named after this object's address, apart from the application's default
        // session connection, so the destructor can close exactly this one.
        m_connectionName = u"halvane-single-instance-%1"_s.arg(quintptr(this), 0, 16);
        m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    }
    if (!m_connection.isConnected()) {
        return {Outcome::NoBus, m_connection.lastError().message()};
    }
    const QString name = QString::fromLatin1(serviceName);
    const QString path = QString::fromLatin1(objectPath);
    // The object first, so that whoever sees the name finds the object.
    if (!m_connection.objectRegisteredAt(path)) {
        m_connection.registerObject(path, new InstanceObject(this), QDBusConnection::ExportScriptableSlots);
    }

    const QDeadlineTimer deadline(claimDeadlineMs);
    for (;;) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered =
            m_connection.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement);
        // An invalid reply means the bus itself did not answer the registration.
        if (!registered.isValid()) {
            m_connection.unregisterObject(path);
            return {Outcome::NoBus, registered.error().message()};
        }
        if (registered.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_owner = true;
            return {Outcome::First, {}};
        }

        // Taken: ask its owner.
        QDBusMessage call = QDBusMessage::createMethodCall(name, path, QString::fromLatin1(interfaceName),
                                                           u"Activate"_s);
        call << m_contentServer.toString(QUrl::FullyEncoded) << activationToken;
        // Blocks up to answerTimeoutMs; a timeout ends up in the NoBus branch below, since it is
        // not one of the "gone" errors.
        const QDBusMessage answer = m_connection.call(call, QDBus::Block, answerTimeoutMs);
        if (answer.type() == QDBusMessage::ReplyMessage) {
            // Every outcome but First unregisters the object, so a non-owner leaves nothing at the
            // path.
            m_connection.unregisterObject(path);
            return {Outcome::Activated, {}};
        }
        const QString error = answer.errorName();
        if (error == QLatin1String(otherContentServerError)) {
            m_connection.unregisterObject(path);
            return {Outcome::OtherContentServer, answer.errorMessage()};
        }
        // The owner went away between the two calls: the name is free again.
        const bool gone = error == QDBusError::errorString(QDBusError::ServiceUnknown)
                          || error == u"org.freedesktop.DBus.Error.NameHasNoOwner"_s
                          || error == QDBusError::errorString(QDBusError::UnknownObject)
                          || error == QDBusError::errorString(QDBusError::Disconnected);
        // Only "gone" errors are retried, every 50 ms until claimDeadlineMs has passed since the
        // first attempt.
        if (!gone || deadline.hasExpired()) {
            m_connection.unregisterObject(path);
            return {Outcome::NoBus, u"the running Halvane does not answer (%1)"_s.arg(answer.errorMessage())};
        }
        QThread::msleep(50);
    }
}

void SingleInstance::setActivationHandler(std::function<void(const QString &)> handler)
{
    m_handler = std::move(handler);
}

void SingleInstance::release()
{
    // Does nothing unless this process owns the name, so calling it twice or before claim() is
    // harmless.
    if (!m_owner) {
        return;
    }
    m_owner = false;
    m_connection.unregisterService(QString::fromLatin1(serviceName));
    m_connection.unregisterObject(QString::fromLatin1(objectPath));
}

QString SingleInstance::activate(const QString &contentServer, const QString &activationToken)
{
    if (!sameContentServer(QUrl(contentServer), m_contentServer)) {
        qCDebug(lcApp).noquote() << u"refused a second start with the content server %1"_s.arg(contentServer);
        return m_contentServer.toString();
    }
    qCDebug(lcApp) << "a second start: the window comes forward";
    if (m_handler) {
        m_handler(activationToken);
    } else {
        // An activation that arrives before setActivationHandler() is remembered in m_pending
        // instead of being dropped.
        m_pending = true;
    }
    return {};
}

} // namespace halvane

#include "single_instance.moc"
