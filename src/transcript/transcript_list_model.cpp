/*
 * Presents a parsed transcript as a flat list for the view and tracks which line plays.
 * setTranscript resets the rows and rebuilds the PlayingLineIndex. From that index, setPosition
 * and updateCurrentIndex derive currentIndex whenever the position changes. data() serves each
 * line's texts, bounded in length, and its times, and findRows and startOf serve a search and the
 * seek that follows it.
 */
#include "transcript/transcript_list_model.h"

#include "db_helpers/search_text.h"

#include "common/whole_characters.h"
#include "transcript/transcript_file.h"

namespace halvane {

namespace {

// Text layout of one very long line takes minutes and, far enough, fails;
// a line longer than the bound is cut (never inside a surrogate pair) and
// ends with an ellipsis.
QString boundedText(const std::optional<QString> &text)
{
    if (!text) {
        return {};
    }
    if (text->size() <= transcript_limits::maxLineChars) {
        return *text;
    }
    return wholeCharactersPrefix(*text, transcript_limits::maxLineChars).toString() + QChar(0x2026);
}

qint64 timeOrNone(const std::optional<qint64> &time)
{
    // A line without a time reads as -1, the value that the roles and startOf use for none.
    return time.value_or(-1);
}

} // namespace

TranscriptListModel::TranscriptListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int TranscriptListModel::rowCount(const QModelIndex &parent) const
{
    // Only the invisible root has rows, so the list stays flat.
    return parent.isValid() ? 0 : int(m_transcript.lines.size());
}

QVariant TranscriptListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const TranscriptLine &line = m_transcript.lines.at(index.row());
    switch (role) {
    case MainTextRole:
        return boundedText(line.mainText);
    case ExtTextRole:
        return boundedText(line.extText);
    case StartMsRole:
        return timeOrNone(line.startTime);
    case EndMsRole:
        return timeOrNone(line.endTime);
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptListModel::roleNames() const
{
    return {
        {MainTextRole, QByteArrayLiteral("mainText")},
        {ExtTextRole, QByteArrayLiteral("extText")},
        {StartMsRole, QByteArrayLiteral("startMs")},
        {EndMsRole, QByteArrayLiteral("endMs")},
    };
}

void TranscriptListModel::setTranscript(TranscriptModel transcript)
{
    // The count is taken before the reset, as afterwards rowCount already gives the new number.
    const int oldCount = rowCount();
    beginResetModel();
    m_transcript = std::move(transcript);
    // The index is rebuilt before lineAt is asked, so the current row names a line of the new
    // transcript.
    m_index = PlayingLineIndex(m_transcript.lines);
    m_currentIndex = m_index.lineAt(m_position);
    endResetModel();
    if (rowCount() != oldCount) {
        emit countChanged();
    }
    // Announced even when the number stays: it names a row of the new lines,
    // and a view loses its current item with the reset.
    emit currentIndexChanged();
}

void TranscriptListModel::setPosition(qint64 positionMs)
{
    // An unchanged position emits nothing and looks nothing up.
    if (positionMs == m_position) {
        return;
    }
    m_position = positionMs;
    emit positionChanged();
    updateCurrentIndex();
}

void TranscriptListModel::updateCurrentIndex()
{
    const int index = m_index.lineAt(m_position);
    if (index != m_currentIndex) {
        m_currentIndex = index;
        emit currentIndexChanged();
    }
}

QList<int> TranscriptListModel::findRows(const QString &query) const
{
    QList<int> rows;
    // A query with no words, such as "--", finds no rows rather than being matched against every
    // line.
    if (search_text::words(query).isEmpty()) {
        return rows;
    }
    for (int row = 0; row < m_transcript.lines.size(); ++row) {
        const TranscriptLine &line = m_transcript.lines[row];
        // A line without a text is searched as the empty text. A match in either text adds the row
        // once.
        if (!search_text::matchedRanges(line.mainText.value_or(QString()), query).isEmpty()
            || !search_text::matchedRanges(line.extText.value_or(QString()), query).isEmpty()) {
            rows.append(row);
        }
    }
    return rows;
}

qint64 TranscriptListModel::startOf(int row) const
{
    // An out-of-range row gives -1, the same as a line without a start time.
    if (row < 0 || row >= m_transcript.lines.size()) {
        return -1;
    }
    return m_transcript.lines[row].startTime.value_or(-1);
}

} // namespace halvane
