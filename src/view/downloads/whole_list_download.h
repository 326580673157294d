// "Download all" of a list screen (a year, a playlist, the favourites): the
// messages of the list whose recording is not asked for yet go to the
// download queue as one batch. When that is more than `askAboveCount`
// messages or more than `askAboveBytes` (their lengths asked of the server,
// a few at a time), the screen asks first, saying how much.
#pragma once

#include "downloads/download_queue.h"
#include "view/common/message_list_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

class QNetworkAccessManager;

namespace halvane {

class WholeListDownload : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::DownloadQueue *downloads MEMBER m_downloads NOTIFY downloadsChanged)
    Q_PROPERTY(halvane::MessageListModel *model MEMBER m_model NOTIFY modelChanged)
    // Lengths are being asked.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // What would be asked for: how many, and their size as sizeText gives it.
    Q_PROPERTY(int count READ count NOTIFY planChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY planChanged)
public:
    static constexpr int askAboveCount = 20;
    static constexpr qint64 askAboveBytes = qint64(500) * 1024 * 1024;

    explicit WholeListDownload(QObject *parent = nullptr);
    ~WholeListDownload() override;

    bool busy() const { return m_busy; }
    int count() const { return int(m_plan.size()); }
    QString sizeText() const;

    // Makes the plan; then askFirst(), nothingToDo(), or the batch starts.
    Q_INVOKABLE void start();
    // The plan goes to the queue.
    Q_INVOKABLE void confirm();
    QCoro::Task<> _plan();

Q_SIGNALS:
    void downloadsChanged();
    void modelChanged();
    void busyChanged();
    void planChanged();
    void askFirst();
    // Everything of the list is kept or asked for already.
    void nothingToDo();
    void started(int count);

private:
    QPointer<DownloadQueue> m_downloads;
    QPointer<MessageListModel> m_model;
    QNetworkAccessManager *m_network;
    QList<DownloadRecord> m_plan;
    qint64 m_bytes = 0;
    bool m_busy = false;
};

} // namespace halvane
