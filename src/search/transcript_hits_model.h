// The search page's "In the transcripts" section as list rows: for each
// message with found lines (best first) a heading row (title and number),
// then up to `shownLines` of its found lines (time and the line cut into
// plain pieces, every other one the found words), then, when it has more, a
// "more" row that shows them all.
#pragma once

#include "db_helpers/message.h"
#include "search/transcript_index.h"

#include <QAbstractListModel>

namespace halvane {

class TranscriptHitsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int messageCount READ messageCount NOTIFY countChanged)
public:
    static constexpr int shownLines = 3;

    enum Role {
        KindRole = Qt::UserRole + 1, // "message", "line" or "more"
        NumberRole,
        TitleRole,
        TimeTextRole,                // "mm:ss" (or "h:mm:ss")
        PiecesRole,                  // QStringList, see search_text::pieces
        LineTextRole,                // the whole line, for the screen reader
        StartMsRole,
        MoreCountRole,               // lines a "more" row would add
    };

    struct Group {
        Message message;
        QList<TranscriptIndex::Hit> lines;
        bool expanded = false;
    };

    explicit TranscriptHitsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setGroups(const QString &query, QList<Group> groups);
    int messageCount() const { return int(m_groups.size()); }
    // A "more" row's group shows all its lines.
    Q_INVOKABLE void expand(int row);

    // The message and line time of a row; nothing for a row that is no line.
    struct Target {
        Message message;
        qint64 startMs = 0;
    };
    std::optional<Target> target(int row) const;

    static QString timeText(qint64 ms);

Q_SIGNALS:
    void countChanged();

private:
    struct Row {
        int group;
        int line; // -1: the heading; -2: "more"
    };
    void layout();

    QString m_query;
    QList<Group> m_groups;
    QList<Row> m_rows;
};

} // namespace halvane
