// The listening statistics ("/listened"): how many messages are listened,
// out of the whole catalogue and out of each year of it, with the share of
// each. Loads when it is ready (Screen's gate: the library given) and again
// on reload(), which the page runs when the screen over it (the record
// transfer) closes. Of loads that overlap only the newest shows.
#pragma once

#include "store/library_store.h"
#include "view/common/screen.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace halvane {

// One row per year: the year, its listened count, its total and the share.
class ListenedYearModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the statistics screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { YearRole = Qt::UserRole + 1, ListenedRole, TotalRole, RatioRole };
    Q_ENUM(Role)

    explicit ListenedYearModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_years.size()); }
    const QList<LibraryStore::YearFigures> &years() const { return m_years; }
    void setYears(QList<LibraryStore::YearFigures> years);

Q_SIGNALS:
    void countChanged();

private:
    QList<LibraryStore::YearFigures> m_years;
};

class Listened : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::LibraryStore *library READ library WRITE setLibrary NOTIFY libraryChanged)
    Q_PROPERTY(qint64 listenedCount READ listenedCount NOTIFY overallChanged)
    Q_PROPERTY(qint64 messageCount READ messageCount NOTIFY overallChanged)
    // listenedCount / messageCount; 1.0 until the catalogue holds a message.
    // Above 1 when numbers outside the catalogue are listened.
    Q_PROPERTY(double ratio READ ratio NOTIFY overallChanged)
    // Empty while the figures per year are being gathered.
    Q_PROPERTY(halvane::ListenedYearModel *years READ years CONSTANT)
public:
    explicit Listened(QObject *parent = nullptr);

    LibraryStore *library() const { return m_library; }
    void setLibrary(LibraryStore *library) { setInput(m_library, library, &Listened::libraryChanged); }

    qint64 listenedCount() const { return m_overall.listened; }
    qint64 messageCount() const { return m_overall.total; }
    double ratio() const { return m_ratio; }
    ListenedYearModel *years() { return &m_years; }

    // The overall figures and those per year, read together (the per-year
    // figures disappear until the load ends). reload() runs it again.
    QCoro::Task<> _fetchMessages();

Q_SIGNALS:
    void libraryChanged();
    void overallChanged();

protected:
    bool hasInputs() const override { return m_library; }
    void open() override;

private:
    QPointer<LibraryStore> m_library;
    LibraryStore::ListeningFigures m_overall;
    double m_ratio = 1.0;
    ListenedYearModel m_years;
    LoadCounter m_loads;
};

} // namespace halvane
