/*
 * Turns groups of transcript hits into a flat list of rows for a view. Each Row points at a group
 * and either one of its lines or a sentinel: -1 for the heading, -2 for the "more" row. layout()
 * rebuilds the rows from the groups, and setGroups swaps in a new query and groups inside a model
 * reset. expand() then swaps one "more" row for the lines it hid, using remove and insert
 * notifications. data() and target() read through a row to its group and line.
 */
#include "search/transcript_hits_model.h"

#include "db_helpers/search_text.h"

using namespace Qt::StringLiterals;

namespace halvane {

TranscriptHitsModel::TranscriptHitsModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int TranscriptHitsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no index has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString TranscriptHitsModel::timeText(qint64 ms)
{
    // Negative times clamp to zero. Minutes wrap at 60 only when there are hours: 3725000 ms is
    // 3725 s, which gives "1:02:05", and 125000 ms gives "02:05".
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    const qint64 hours = seconds / 3600;
    const QString minutesSeconds = u"%1:%2"_s.arg(hours > 0 ? (seconds / 60) % 60 : seconds / 60, 2, 10, QChar(u'0'))
                                       .arg(seconds % 60, 2, 10, QChar(u'0'));
    return hours > 0 ? QString::number(hours) + u':' + minutesSeconds : minutesSeconds;
}

QVariant TranscriptHitsModel::data(const QModelIndex &index, int role) const
{
    // Rows past the end, or an invalid index, give an empty QVariant.
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row &row = m_rows[index.row()];
    const Group &group = m_groups[row.group];
    switch (role) {
    case KindRole:
        return row.line == -1 ? u"message"_s : row.line == -2 ? u"more"_s : u"line"_s;
    case NumberRole:
        return group.message.number;
    case TitleRole:
        return group.message.title;
    case MoreCountRole:
        // Counts the lines beyond the first shownLines; for a group of 5 lines the "more" row
        // reports 5 - 3 = 2.
        return int(group.lines.size()) - shownLines;
    default:
        break;
    }
    // Heading and "more" rows have no line behind them, so every line role is empty for them.
    if (row.line < 0) {
        return {};
    }
    const TranscriptIndex::Hit &hit = group.lines[row.line];
    switch (role) {
    case TimeTextRole:
        return hit.startMs ? timeText(*hit.startMs) : QString();
    case PiecesRole:
        // The pieces are worked out on each request from the stored query, not kept.
        return search_text::pieces(hit.text, search_text::matchedRanges(hit.text, m_query));
    case LineTextRole:
        return hit.text;
    case StartMsRole:
        return hit.startMs.value_or(0);
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptHitsModel::roleNames() const
{
    return {{KindRole, "kind"},         {NumberRole, "number"},   {TitleRole, "title"},
            {TimeTextRole, "timeText"}, {PiecesRole, "pieces"},   {LineTextRole, "lineText"},
            {StartMsRole, "startMs"},   {MoreCountRole, "moreCount"}};
}

void TranscriptHitsModel::layout()
{
    // Rebuilt from scratch. An unexpanded group of 5 lines gives a heading, 3 lines and a "more"
    // row (5 rows); a group of 2 lines gives a heading and 2 lines.
    m_rows.clear();
    for (int g = 0; g < m_groups.size(); ++g) {
        const Group &group = m_groups[g];
        m_rows.append({g, -1});
        const int shown = group.expanded ? int(group.lines.size()) : std::min<int>(shownLines, group.lines.size());
        for (int l = 0; l < shown; ++l) {
            m_rows.append({g, l});
        }
        if (shown < group.lines.size()) {
            m_rows.append({g, -2});
        }
    }
}

void TranscriptHitsModel::setGroups(const QString &query, QList<Group> groups)
{
    // The reset brackets the swap so a view never reads rows that point into the old groups.
    beginResetModel();
    m_query = query;
    m_groups = std::move(groups);
    layout();
    endResetModel();
    Q_EMIT countChanged();
}

void TranscriptHitsModel::expand(int row)
{
    // Only a "more" row expands; any other row, or one out of range, is ignored.
    if (row < 0 || row >= m_rows.size() || m_rows[row].line != -2) {
        return;
    }
    const int group = m_rows[row].group;
    const int added = int(m_groups[group].lines.size()) - shownLines;
    // The "more" row gives way to the lines it stood for.
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    beginInsertRows({}, row, row + added - 1);
    m_groups[group].expanded = true;
    for (int l = 0; l < added; ++l) {
        // The new rows take the "more" row's place, continuing the group's line numbers from
        // shownLines.
        m_rows.insert(row + l, Row{group, shownLines + l});
    }
    endInsertRows();
}

std::optional<TranscriptHitsModel::Target> TranscriptHitsModel::target(int row) const
{
    // Heading and "more" rows have no target.
    if (row < 0 || row >= m_rows.size() || m_rows[row].line < 0) {
        return std::nullopt;
    }
    const Group &group = m_groups[m_rows[row].group];
    // A line without a start time targets 0.
    return Target{group.message, group.lines[m_rows[row].line].startMs.value_or(0)};
}

} // namespace halvane
