// The version screen ("/version"): the program's name and version, and the
// check for a newer one. The check asks the content server for the newest
// version and compares the answer with our own for equality only: any other
// answer, a lower version included, is an update.
#pragma once

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class ContentServer;

class Version : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::ContentServer *contentServer MEMBER m_server NOTIFY contentServerChanged)
    // The version shown and compared with the server's answer.
    Q_PROPERTY(QString version MEMBER m_version NOTIFY versionChanged)
    // A check is waiting for its answer.
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
public:
    static inline const QString operation = QStringLiteral("Message.Version.Number");

    explicit Version(QObject *parent = nullptr);

    bool checking() const { return m_pending > 0; }

    // The notice's text key for the answer's `data`: "YDate" when it is
    // exactly the text `version`, otherwise "UAvailable".
    static QString noticeFor(const QJsonValue &data, const QString &version);

    Q_INVOKABLE void checkVersion();
    // Asks the server and emits the notice for its answer; "CFailed" when
    // the request fails. Nothing is emitted once the screen is gone.
    QCoro::Task<> _checkVersion();

Q_SIGNALS:
    void contentServerChanged();
    void versionChanged();
    void checkingChanged();
    // The text key of the notice to show.
    void notice(const QString &key);

private:
    QPointer<ContentServer> m_server;
    QString m_version;
    int m_pending = 0;
};

} // namespace halvane
