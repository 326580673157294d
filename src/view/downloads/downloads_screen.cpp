/*
 * Backs the Downloads page: DownloadListModel keeps a copy of the queue's entries plus a hash from
 * recording to row, and DownloadsScreen fills it and keeps it in step. setDownloads connects the
 * queue's changed signal to follow, which redraws, appends or removes one row, or re-reads the
 * whole list when the recording is empty; refresh replaces every row and does nothing until the
 * screen is opened. Free disk space is measured on a worker when the queue is set and after each
 * finished download, one measurement at a time. Row actions map an index to its recording and pass
 * it to the queue; play and enqueue first read the audio source from settings, then build player
 * requests.
 */
#include "view/downloads/downloads_screen.h"

#include "common/detached.h"
#include "common/guard.h"
#include "common/logging.h"
#include "common/worker.h"
#include "db_helpers/message.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QFileInfo>
#include <QStorageInfo>

using namespace Qt::StringLiterals;

namespace halvane {

QVariant DownloadListModel::data(const QModelIndex &index, int role) const
{
    // Invalid or out-of-range indexes give an empty QVariant rather than reading past m_rows.
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const DownloadQueue::Entry &row = m_rows.at(index.row());
    switch (role) {
    case NumberRole:
        return row.record.number;
    case TitleRole:
        return row.record.title;
    case DateRole:
        // addedAt is milliseconds since the epoch, shown as a local-time day with the yyyy-MM-dd
        // pattern; the time of day is dropped.
        return QDateTime::fromMSecsSinceEpoch(row.record.addedAt).toString(u"yyyy-MM-dd"_s);
    case SizeTextRole:
        // A finished download shows its recorded file size; any other state shows received over
        // total, e.g. 5242880 of 20971520 bytes gives "5.0 / 20.0 MB".
        if (row.state == DownloadQueue::Done) {
            return sizeText(row.record.size);
        }
        return partText(row.received, row.total);
    case RecordingRole:
        return row.record.recording;
    case StateRole:
        return int(row.state);
    case ProgressRole:
        if (row.state == DownloadQueue::Done) {
            return 1.0;
        }
        // An unknown length (total 0 or less) gives 0; otherwise the fraction is clamped, so 30
        // received of 20 still gives a full bar of 1.0.
        return row.total > 0 ? std::clamp(double(row.received) / double(row.total), 0.0, 1.0) : 0.0;
    case SpeedTextRole:
        // Only a running download shows a speed: 1572864 bytes per second divided by 1048576 reads
        // "1.5 MB/s"; every other state gives an empty string.
        return row.state == DownloadQueue::Downloading
            ? QString::number(row.bytesPerSecond / (1024.0 * 1024.0), 'f', 1) + u" MB/s"_s
            : QString();
    case ReasonRole:
        return int(row.reason);
    default:
        return {};
    }
}

QHash<int, QByteArray> DownloadListModel::roleNames() const
{
    // These are the names QML delegates bind to; StateRole is exposed as downloadState, not state.
    return {{NumberRole, "number"},       {TitleRole, "title"},       {DateRole, "date"},
            {SizeTextRole, "sizeText"},   {RecordingRole, "recording"}, {StateRole, "downloadState"},
            {ProgressRole, "progress"},   {SpeedTextRole, "speedText"}, {ReasonRole, "reason"}};
}

void DownloadListModel::setRows(QList<DownloadQueue::Entry> rows)
{
    // The size is compared before the swap so countChanged fires only when the number of rows
    // differs; the reset itself still redraws views of the same size.
    const bool counted = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    // The recording-to-row hash is rebuilt in full to match the new order; with duplicate
    // recordings the later row wins.
    m_index.clear();
    for (int i = 0; i < m_rows.size(); ++i) {
        m_index.insert(m_rows.at(i).record.recording, i);
    }
    endResetModel();
    if (counted) {
        Q_EMIT countChanged();
    }
}

bool DownloadListModel::updateRow(const DownloadQueue::Entry &row)
{
    const auto found = m_index.constFind(row.record.recording);
    if (found == m_index.cend()) {
        return false;
    }
    // Only this one index is signalled, so a progress tick redraws its row without resetting the
    // view; no role list is passed, so every role counts as changed.
    m_rows[*found] = row;
    const QModelIndex at = index(*found);
    Q_EMIT dataChanged(at, at);
    return true;
}

const DownloadQueue::Entry *DownloadListModel::rowOf(const QString &recording) const
{
    const auto found = m_index.constFind(recording);
    // The pointer points into m_rows and is only meant to be used until the next setRows,
    // appendRow or removeRow.
    return found == m_index.cend() ? nullptr : &m_rows.at(*found);
}

void DownloadListModel::appendRow(const DownloadQueue::Entry &row)
{
    // A new row goes at the end, so its index is the old size, and the hash gets that same number.
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    m_rows.append(row);
    m_index.insert(row.record.recording, at);
    endInsertRows();
    Q_EMIT countChanged();
}

bool DownloadListModel::removeRow(const QString &recording)
{
    const auto found = m_index.constFind(recording);
    if (found == m_index.cend()) {
        return false;
    }
    const int at = *found;
    beginRemoveRows({}, at, at);
    m_rows.removeAt(at);
    m_index.remove(recording);
    // Every row after the removed one moved up by one, so its hash entry is decremented: removing
    // row 2 of 5 turns stored 3 and 4 into 2 and 3.
    for (auto it = m_index.begin(); it != m_index.end(); ++it) {
        if (*it > at) {
            --*it;
        }
    }
    endRemoveRows();
    Q_EMIT countChanged();
    return true;
}

QString DownloadListModel::sizeText(qint64 bytes)
{
    // Negative sizes are clamped to 0; 1048576 bytes gives "1.0 MB".
    return QString::number(double(std::max<qint64>(bytes, 0)) / (1024.0 * 1024.0), 'f', 1) + u" MB"_s;
}

QString DownloadListModel::partText(qint64 received, qint64 total)
{
    // With a known total: "5.0 / 20.0 MB"; with only received bytes: "5.0 MB"; with neither, e.g.
    // received 0 and total -1, an empty string.
    if (total > 0) {
        return QString::number(double(std::max<qint64>(received, 0)) / (1024.0 * 1024.0), 'f', 1) + u" / "_s
            + sizeText(total);
    }
    return received > 0 ? sizeText(received) : QString();
}

DownloadsScreen::DownloadsScreen(QObject *parent)
    : Screen(parent)
{
}

void DownloadsScreen::setDownloads(DownloadQueue *downloads)
{
    // Setting the same queue again does nothing, so its connections are not made twice.
    if (m_downloads == downloads) {
        return;
    }
    // Connections to the previous queue are dropped first, so its signals stop updating this
    // model.
    for (const QMetaObject::Connection &connection : std::as_const(m_follow)) {
        disconnect(connection);
    }
    m_follow.clear();
    m_downloads = downloads;
    if (downloads) {
        m_follow.append(connect(downloads, &DownloadQueue::changed, this, &DownloadsScreen::follow));
        // A finished file takes disk space, so free space is read again each time one finishes.
        m_follow.append(connect(downloads, &DownloadQueue::finishedDownload, this, [this] {
            runDetached(_measureFree(), u"reading the free space"_s, lcScreens());
        }));
    }
    Q_EMIT downloadsChanged();
    // The first load once the screen is ready; then the new queue's list.
    loadWhenReady();
    refresh();
    // Free space is read for the new queue's folder whether or not the screen has opened yet.
    runDetached(_measureFree(), u"reading the free space"_s, lcScreens());
}

QString DownloadsScreen::totalText() const
{
    qint64 total = 0;
    // Only Done rows add their size; bytes already received by unfinished rows are not counted
    // here.
    for (const DownloadQueue::Entry &row : m_model.rows()) {
        if (row.state == DownloadQueue::Done) {
            total += row.record.size;
        }
    }
    return DownloadListModel::sizeText(total);
}

QString DownloadsScreen::usedText() const
{
    return DownloadListModel::sizeText(m_downloads ? m_downloads->usedBytes() : 0);
}

void DownloadsScreen::follow(const QString &recording)
{
    // Changes before the screen opens are ignored; open calls refresh, which then reads the whole
    // list.
    if (!isOpened() || !m_downloads) {
        return;
    }
    // An empty recording from the queue means any row may have changed, so every row is read
    // again.
    if (recording.isEmpty()) {
        refresh();
        return;
    }
    const std::optional<DownloadQueue::Entry> entry = m_downloads->entry(recording);
    if (!entry) {
        // Gone (or ended after its removal): its row, when it has one.
        if (m_model.removeRow(recording)) {
            Q_EMIT totalChanged();
        }
        return;
    }
    const DownloadQueue::Entry *listed = m_model.rowOf(recording);
    // Whether the row was Done must be read before updateRow replaces it, since the pointer then
    // sees the new entry.
    const bool wasDone = listed && listed->state == DownloadQueue::Done;
    // Progress and state of a listed download: its row alone.
    if (m_model.updateRow(*entry)) {
        // totalChanged drives both totalText and usedText; it fires when a row enters or leaves
        // Done and on any update outside Downloading, such as a pause or failure, but not on
        // ordinary progress ticks.
        if (wasDone != (entry->state == DownloadQueue::Done) || entry->state != DownloadQueue::Downloading) {
            Q_EMIT totalChanged();
        }
        return;
    }
    // Newly asked: the newest, at the end.
    m_model.appendRow(*entry);
    Q_EMIT totalChanged();
}

void DownloadsScreen::refresh()
{
    if (!isOpened()) {
        return;
    }
    // Without a queue the model is emptied.
    m_model.setRows(m_downloads ? m_downloads->entries() : QList<DownloadQueue::Entry>{});
    Q_EMIT totalChanged();
}

QCoro::Task<> DownloadsScreen::_measureFree()
{
    // m_measuring allows one measurement at a time; a request during one is dropped, not queued.
    if (!m_downloads || m_measuring) {
        co_return;
    }
    m_measuring = true;
    const Guard self(this);
    // The folder is copied into the lambda so the worker thread does not call into the queue.
    const QString folder = m_downloads->folder();
    QFuture<qint64> measured = runOnWorker([folder] {
        QString existing = folder;
        // The folder may not be made yet: the disk it will be on.
        while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
            const QString parent = QFileInfo(existing).absolutePath();
            if (parent == existing) {
                break;
            }
            existing = parent;
        }
        const QStorageInfo storage(existing);
        // -1 marks an unreadable volume and becomes an empty freeText below.
        return storage.isValid() ? storage.bytesAvailable() : qint64(-1);
    });
    const qint64 free = co_await measured;
    // If the screen was destroyed during the await, no member is touched.
    if (!self) {
        co_return;
    }
    m_measuring = false;
    const QString text = free >= 0 ? DownloadListModel::sizeText(free) : QString();
    // freeChanged fires only when the shown text differs, so two readings that both round to "12.3
    // MB" emit once.
    if (text != m_freeText) {
        m_freeText = text;
        Q_EMIT freeChanged();
    }
}

QString DownloadsScreen::recordingAt(int index) const
{
    // An out-of-range index gives an empty recording, which the row actions below treat as nothing
    // to do.
    if (index < 0 || index >= m_model.count()) {
        return {};
    }
    return m_model.rows().at(index).record.recording;
}

void DownloadsScreen::remove(int index)
{
    if (const QString recording = recordingAt(index); m_downloads && !recording.isEmpty()) {
        m_downloads->remove(recording);
    }
}

void DownloadsScreen::pause(int index)
{
    if (const QString recording = recordingAt(index); m_downloads && !recording.isEmpty()) {
        m_downloads->pause(recording);
    }
}

void DownloadsScreen::resume(int index)
{
    if (const QString recording = recordingAt(index); m_downloads && !recording.isEmpty()) {
        m_downloads->resume(recording);
    }
}

void DownloadsScreen::play(int index)
{
    runDetached(_play(index), u"playing the downloads"_s, lcScreens());
}

namespace {
Message messageOf(const DownloadRecord &row)
{
    Message message;
    bool numeric = false;
    // messageId is stored as text; only a value that parses as a whole number sets message.id, so
    // an empty or non-numeric id leaves it unset.
    const qint64 id = row.messageId.toLongLong(&numeric);
    if (numeric) {
        message.id = id;
    }
    message.number = row.number;
    message.title = row.title;
    // An empty address leaves message.address unset rather than set to an empty string.
    if (!row.address.isEmpty()) {
        message.address = row.address;
    }
    message.url = row.url;
    return message;
}
} // namespace

QCoro::Task<> DownloadsScreen::_play(int index)
{
    const Guard self(this);
    QString source = u"32k"_s;
    if (m_settings) {
        auto read = m_settings->readSource();
        source = co_await std::move(read);
    }
    // Everything is checked again after the await, since the screen, the player or the rows may
    // have changed while the source was read; only a Done row starts playback.
    if (!self || !m_playerInvoke || index < 0 || index >= m_model.count()
        || m_model.rows().at(index).state != DownloadQueue::Done) {
        co_return;
    }
    QList<QVariantMap> maps;
    int start = 0;
    // Only Done rows are sent, so start is the tapped row's place among them: with rows Done,
    // Downloading, Done and index 2, two requests go and start is 1.
    for (int i = 0; i < m_model.count(); ++i) {
        const DownloadQueue::Entry &row = m_model.rows().at(i);
        if (row.state != DownloadQueue::Done) {
            continue;
        }
        if (i == index) {
            start = int(maps.size());
        }
        maps.append(m_playerInvoke->playRequestMap(messageOf(row.record), listAlbum, source));
    }
    m_playerInvoke->playerPlayProcessDebounce(std::move(maps), start);
}

void DownloadsScreen::playNext(int index)
{
    runDetached(_enqueue(index, true), u"play next"_s, lcScreens());
}

void DownloadsScreen::addToQueue(int index)
{
    runDetached(_enqueue(index, false), u"adding to the queue"_s, lcScreens());
}

QCoro::Task<> DownloadsScreen::_enqueue(int index, bool next)
{
    const Guard self(this);
    QString source = u"32k"_s;
    if (m_settings) {
        auto read = m_settings->readSource();
        source = co_await std::move(read);
    }
    // Unlike _play, this does not require the row to be Done.
    if (!self || !m_playerInvoke || !m_player || index < 0 || index >= m_model.count()) {
        co_return;
    }
    const QList<QVariantMap> maps{m_playerInvoke->playRequestMap(messageOf(m_model.rows().at(index).record), listAlbum, source)};
    if (next) {
        m_player->playNext(maps);
    } else {
        m_player->addToQueue(maps);
    }
}

} // namespace halvane
