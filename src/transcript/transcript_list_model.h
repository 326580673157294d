// The transcript model as a list for the transcript view, with the playing
// line. The view sets `position` at every position report; `currentIndex`
// follows it through PlayingLineIndex and announces a change only when the
// playing line changes. A position report touches no row, so nothing is laid
// out again; only a new transcript resets the list.
#pragma once

#include "transcript/playing_line_index.h"
#include "transcript/transcript_model.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class TranscriptListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PlayingLrc")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(qint64 position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)

public:
    // Times are in milliseconds, -1 for a line without one. A missing text
    // reads as the empty text; a text longer than
    // transcript_limits::maxLineChars is cut to it and ends with "…".
    enum Role {
        MainTextRole = Qt::UserRole + 1, // "mainText"
        ExtTextRole,                     // "extText"
        StartMsRole,                     // "startMs"
        EndMsRole,                       // "endMs"
    };
    Q_ENUM(Role)

    explicit TranscriptListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const TranscriptModel &transcript() const { return m_transcript; }
    // Replaces the lines (a reset of the list) and finds the playing line
    // at the current position again; currentIndexChanged follows the reset
    // even when the row number stays.
    void setTranscript(TranscriptModel transcript);

    qint64 position() const { return m_position; }
    void setPosition(qint64 positionMs);

    // The row of the playing line at the position, -1 for none (see
    // PlayingLineIndex for the rule).
    int currentIndex() const { return m_currentIndex; }
    // The row of the line that plays at the given position.
    Q_INVOKABLE int indexAt(qint64 positionMs) const { return m_index.lineAt(positionMs); }

    // The rows whose main or extension text holds the query as the
    // transcript search finds it (search_text), in order.
    Q_INVOKABLE QList<int> findRows(const QString &query) const;
    // A row's start time in milliseconds; -1 for none.
    Q_INVOKABLE qint64 startOf(int row) const;

signals:
    void countChanged();
    void positionChanged();
    void currentIndexChanged();

private:
    void updateCurrentIndex();

    TranscriptModel m_transcript;
    PlayingLineIndex m_index;
    qint64 m_position = 0;
    int m_currentIndex = -1;
};

} // namespace halvane
