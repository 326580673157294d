// One Halvane per session bus. The first start takes the name
// org.halvane.Halvane and answers the later starts on it; a later start asks
// the running one to come forward and ends, or is told that the running one
// uses another content server (and ends as well, with that news).
//
// Usage (once, early in start-up):
//     SingleInstance instance(options.contentServer);
//     const SingleInstance::Claim claim = instance.claim(activationToken);
//     if (claim.outcome != SingleInstance::Outcome::First && claim.outcome != SingleInstance::Outcome::NoBus) …end
//     instance.setActivationHandler([&](const QString &token) { raise the window });
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace halvane {

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr auto serviceName = "org.halvane.Halvane";
    static constexpr auto objectPath = "/org/halvane/Halvane";
    static constexpr auto interfaceName = "org.halvane.Halvane.Instance";
    // The error by which the running program refuses a start with another content server.
    static constexpr auto otherContentServerError = "org.halvane.Halvane.Error.OtherContentServer";

    enum class Outcome {
        First,              // this is the one: it holds the name now
        Activated,          // the running one came forward
        OtherContentServer, // the running one uses another content server
        NoBus,              // no session bus: nobody to ask, go on alone
    };
    struct Claim {
        Outcome outcome = Outcome::NoBus;
        // The running program's content server (OtherContentServer), or
        // what went wrong with the bus (NoBus).
        QString detail;
    };

    // `contentServer` is this start's base address of the content server.
    explicit SingleInstance(QUrl contentServer, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the name, or asks its owner to come forward (passing the
    // activation token of the desktop, which may be empty). When the owner
    // goes away in the meantime the name is tried again, for a few seconds.
    Claim claim(const QString &activationToken);
    bool isFirst() const { return m_owner; }

    // What the first does when another start asks it to come forward: the
    // token lets it take the focus where the desktop requires one. Until it
    // is set, the requests are answered and remembered (pendingActivation()).
    void setActivationHandler(std::function<void(const QString &token)> handler);
    bool pendingActivation() const { return m_pending; }
    // Gives the name back (at quit): a later start becomes the first at once.
    void release();

    // Two base addresses name the same content server (a trailing "/" aside).
    static bool sameContentServer(const QUrl &a, const QUrl &b);

    // --- for the exported object ---------------------------------------------
    // Empty when it came forward; otherwise this program's content server.
    QString activate(const QString &contentServer, const QString &activationToken);

private:
    QUrl m_contentServer;
    QString m_connectionName;
    QDBusConnection m_connection;
    bool m_owner = false;
    bool m_pending = false;
    std::function<void(const QString &)> m_handler;
};

} // namespace halvane
