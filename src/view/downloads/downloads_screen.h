// The Downloads page ("/downloads"): every download, oldest first: those on
// their way (a bar, the bytes so far and the speed), those waiting, paused
// or failed (with the reason and a retry), and those kept (the day and the
// size); the space they use and what is free on the disk. The download queue
// owns every download's state; this page shows it and sends it requests
// (pause, resume, retry, cancel, remove). A tap on a kept row plays the kept
// ones from there (under the album "downloads").
// A progress report redraws its row alone; a download asked or gone adds or
// takes out its row; the list is made again only when the queue is read.
#pragma once

#include "audio_helpers/page_manager.h"
#include "audio_helpers/player_invoke.h"
#include "downloads/download_queue.h"
#include "store/settings_store.h"
#include "view/common/screen.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QPointer>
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
    enum Role {
        NumberRole = Qt::UserRole + 1,
        TitleRole,
        DateRole,
        SizeTextRole,
        RecordingRole,
        StateRole,
        ProgressRole,
        SpeedTextRole,
        ReasonRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    // Replaces every row.
    void setRows(QList<DownloadQueue::Entry> rows);
    // Replaces the row of the same recording; false when there is none.
    bool updateRow(const DownloadQueue::Entry &row);
    // Adds a row at the end (the newest download).
    void appendRow(const DownloadQueue::Entry &row);
    // Takes out the row of `recording`; false when there is none.
    bool removeRow(const QString &recording);
    const QList<DownloadQueue::Entry> &rows() const { return m_rows; }
    // The row of `recording`, or null.
    const DownloadQueue::Entry *rowOf(const QString &recording) const;

    // A size in megabytes (2^20 bytes) with one decimal: "12.3 MB".
    static QString sizeText(qint64 bytes);
    // How much of a download that is not finished has arrived: "12.3 /
    // 40.0 MB", without the length while it is not known, nothing while
    // neither is.
    static QString partText(qint64 received, qint64 total);

Q_SIGNALS:
    void countChanged();

private:
    QList<DownloadQueue::Entry> m_rows;
    QHash<QString, int> m_index; // recording → row
};

// Its load reads the queue's downloads, which the queue holds: it ends at
// once.
class DownloadsScreen : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::DownloadQueue *downloads READ downloads WRITE setDownloads NOTIFY downloadsChanged)
    Q_PROPERTY(halvane::SettingsStore *settings MEMBER m_settings NOTIFY settingsChanged)
    Q_PROPERTY(halvane::PlayerInvoke *playerInvoke MEMBER m_playerInvoke NOTIFY playerInvokeChanged)
    // The player state, for "Play next" and "Add to queue".
    Q_PROPERTY(halvane::PageManager *player MEMBER m_player NOTIFY playerChanged)
    Q_PROPERTY(halvane::DownloadListModel *model READ model CONSTANT)
    // The total of every kept file's size, as sizeText gives it.
    Q_PROPERTY(QString totalText READ totalText NOTIFY totalChanged)
    // The space every download uses (kept files and part files).
    Q_PROPERTY(QString usedText READ usedText NOTIFY totalChanged)
    // What is free on the disk of the downloads folder; empty until known.
    Q_PROPERTY(QString freeText READ freeText NOTIFY freeChanged)
public:
    static inline const QString listAlbum = QStringLiteral("downloads");

    explicit DownloadsScreen(QObject *parent = nullptr);

    DownloadQueue *downloads() const { return m_downloads; }
    void setDownloads(DownloadQueue *downloads);
    DownloadListModel *model() { return &m_model; }
    QString totalText() const;
    QString usedText() const;
    QString freeText() const { return m_freeText; }

    // Reads every download again.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void pause(int index);
    // Resumes a paused download, or tries a failed one again.
    Q_INVOKABLE void resume(int index);
    // Plays the kept messages from the row at `index` (after reading the
    // audio source for the preacher's name).
    Q_INVOKABLE void play(int index);
    QCoro::Task<> _play(int index);
    // Reads what is free on the disk, off the interface thread.
    QCoro::Task<> _measureFree();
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
    void freeChanged();

protected:
    void open() override { refresh(); }

private:
    void follow(const QString &recording);
    QString recordingAt(int index) const;

    QPointer<DownloadQueue> m_downloads;
    QPointer<SettingsStore> m_settings;
    QPointer<PlayerInvoke> m_playerInvoke;
    QList<QMetaObject::Connection> m_follow;
    QPointer<PageManager> m_player;
    DownloadListModel m_model;
    QString m_freeText;
    bool m_measuring = false;
};

} // namespace halvane
