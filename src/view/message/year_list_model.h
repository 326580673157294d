// The years of the catalogue for a list view, each with a mark for the year
// whose list the playing message was started from.
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvane {

class YearListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the Years tab")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        YearRole = Qt::UserRole + 1,
        PlayingRole,
        // The row of the messages without a year (its year is empty).
        UnknownRole,
    };
    Q_ENUM(Role)

    explicit YearListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_years.size()); }
    const QStringList &years() const { return m_years; }
    void setYears(QStringList years);

    // The album of the playing item, none when nothing plays: the row of
    // the year equal to it is marked.
    void setPlayingAlbum(std::optional<QString> album);

Q_SIGNALS:
    void countChanged();

private:
    bool isPlaying(const QString &year) const { return m_playingAlbum && *m_playingAlbum == year; }

    QStringList m_years;
    std::optional<QString> m_playingAlbum;
};

} // namespace halvane
