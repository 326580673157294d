// The Downloads page ("/downloads"): the messages kept for offline listening,
// oldest first, each with its title, the day it was downloaded and its size,
// and the total size of them all. A tap plays the list from that message
// (under the album "downloads"); the remove button removes one download.
// The list follows the download queue: it shows a download as soon as it has
// finished and drops one as soon as it is removed.
#pragma once

#include "audio_helpers/page_manager.h"
#include "audio_helpers/player_invoke.h"
#include "downloads/download_queue.h"
#include "store/settings_store.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace halvane {

class DownloadListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the Downloads page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { NumberRole = Qt::UserRole + 1, TitleRole, DateRole, SizeTextRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    void setRows(QList<DownloadRecord> rows);
    const QList<DownloadRecord> &rows() const { return m_rows; }

    // A size in megabytes (2^20 bytes) with one decimal: "12.3 MB".
    static QString sizeText(qint64 bytes);

Q_SIGNALS:
    void countChanged();

private:
    QList<DownloadRecord> m_rows;
};

class DownloadsScreen : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(halvane::DownloadQueue *downloads READ downloads WRITE setDownloads NOTIFY downloadsChanged)
    Q_PROPERTY(halvane::SettingsStore *settings MEMBER m_settings NOTIFY settingsChanged)
    Q_PROPERTY(halvane::PlayerInvoke *playerInvoke MEMBER m_playerInvoke NOTIFY playerInvokeChanged)
    // The player state, for "Play next" and "Add to queue".
    Q_PROPERTY(halvane::PageManager *player MEMBER m_player NOTIFY playerChanged)
    Q_PROPERTY(halvane::DownloadListModel *model READ model CONSTANT)
    // The total of every listed size, as sizeText gives it.
    Q_PROPERTY(QString totalText READ totalText NOTIFY totalChanged)
public:
    static inline const QString listAlbum = QStringLiteral("downloads");

    explicit DownloadsScreen(QObject *parent = nullptr);

    DownloadQueue *downloads() const { return m_downloads; }
    void setDownloads(DownloadQueue *downloads);
    DownloadListModel *model() { return &m_model; }
    QString totalText() const;

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

    // Reads the finished downloads again.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void remove(int index);
    // Plays the listed messages from the row at `index` (after reading the
    // audio source for the preacher's name).
    Q_INVOKABLE void play(int index);
    QCoro::Task<> _play(int index);
    // The row's message right after the playing one, or at the end of the queue.
    Q_INVOKABLE void playNext(int index);
    Q_INVOKABLE void addToQueue(int index);
    QCoro::Task<> _enqueue(int index, bool next);

Q_SIGNALS:
    void downloadsChanged();
    void settingsChanged();
    void playerInvokeChanged();
    void playerChanged();
    void totalChanged();

private:
    QPointer<DownloadQueue> m_downloads;
    QPointer<SettingsStore> m_settings;
    QPointer<PlayerInvoke> m_playerInvoke;
    QPointer<PageManager> m_player;
    QMetaObject::Connection m_follow;
    DownloadListModel m_model;
    bool m_complete = true;
};

} // namespace halvane
