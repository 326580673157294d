#include "view/downloads/downloads_screen.h"

#include "common/detached.h"
#include "common/logging.h"
#include "db_helpers/message.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace halvane {

QVariant DownloadListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const DownloadRecord &row = m_rows.at(index.row());
    switch (role) {
    case NumberRole:
        return row.number;
    case TitleRole:
        return row.title;
    case DateRole:
        return QDateTime::fromMSecsSinceEpoch(row.addedAt).toString(u"yyyy-MM-dd"_s);
    case SizeTextRole:
        return sizeText(row.size);
    default:
        return {};
    }
}

QHash<int, QByteArray> DownloadListModel::roleNames() const
{
    return {{NumberRole, "number"}, {TitleRole, "title"}, {DateRole, "date"}, {SizeTextRole, "sizeText"}};
}

void DownloadListModel::setRows(QList<DownloadRecord> rows)
{
    const bool counted = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (counted) {
        Q_EMIT countChanged();
    }
}

QString DownloadListModel::sizeText(qint64 bytes)
{
    return QString::number(double(std::max<qint64>(bytes, 0)) / (1024.0 * 1024.0), 'f', 1) + u" MB"_s;
}

DownloadsScreen::DownloadsScreen(QObject *parent)
    : QObject(parent)
{
}

void DownloadsScreen::setDownloads(DownloadQueue *downloads)
{
    if (m_downloads == downloads) {
        return;
    }
    disconnect(m_follow);
    m_downloads = downloads;
    if (downloads) {
        m_follow = connect(downloads, &DownloadQueue::changed, this, &DownloadsScreen::refresh);
    }
    Q_EMIT downloadsChanged();
    refresh();
}

void DownloadsScreen::componentComplete()
{
    m_complete = true;
    refresh();
}

QString DownloadsScreen::totalText() const
{
    qint64 total = 0;
    for (const DownloadRecord &row : m_model.rows()) {
        total += row.size;
    }
    return DownloadListModel::sizeText(total);
}

void DownloadsScreen::refresh()
{
    if (!m_complete) {
        return;
    }
    QList<DownloadRecord> rows = m_downloads ? m_downloads->finished() : QList<DownloadRecord>{};
    // Progress reports change nothing here: the list is set again only when
    // what it shows has changed.
    const auto same = [](const DownloadRecord &a, const DownloadRecord &b) {
        return a.number == b.number && a.size == b.size && a.title == b.title;
    };
    if (std::equal(rows.begin(), rows.end(), m_model.rows().begin(), m_model.rows().end(), same)) {
        return;
    }
    m_model.setRows(std::move(rows));
    Q_EMIT totalChanged();
}

void DownloadsScreen::remove(int index)
{
    if (!m_downloads || index < 0 || index >= m_model.count()) {
        return;
    }
    m_downloads->remove(m_model.rows().at(index).number);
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
    const qint64 id = row.messageId.toLongLong(&numeric);
    if (numeric) {
        message.id = id;
    }
    message.number = row.number;
    message.title = row.title;
    if (!row.address.isEmpty()) {
        message.address = row.address;
    }
    message.url = row.url;
    return message;
}
} // namespace

QCoro::Task<> DownloadsScreen::_play(int index)
{
    QPointer<DownloadsScreen> self(this);
    QString source = u"32k"_s;
    if (m_settings) {
        auto read = m_settings->readSource();
        source = co_await std::move(read);
    }
    if (!self || !m_playerInvoke || index < 0 || index >= m_model.count()) {
        co_return;
    }
    QList<QVariantMap> maps;
    for (const DownloadRecord &row : m_model.rows()) {
        maps.append(m_playerInvoke->playRequestMap(messageOf(row), listAlbum, source));
    }
    m_playerInvoke->playerPlayProcessDebounce(std::move(maps), index);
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
    QPointer<DownloadsScreen> self(this);
    QString source = u"32k"_s;
    if (m_settings) {
        auto read = m_settings->readSource();
        source = co_await std::move(read);
    }
    if (!self || !m_playerInvoke || !m_player || index < 0 || index >= m_model.count()) {
        co_return;
    }
    const QList<QVariantMap> maps{m_playerInvoke->playRequestMap(messageOf(m_model.rows().at(index)), listAlbum, source)};
    if (next) {
        m_player->playNext(maps);
    } else {
        m_player->addToQueue(maps);
    }
}

} // namespace halvane
