// The listening statistics ("/listened"): how many messages are listened,
// out of the whole catalogue and out of each year of it, with the share of
// each. Loads when it is ready (both stores given, and in QML once complete)
// and again on reload(), which the page runs when the screen over it (the
// record transfer) closes.
#pragma once

#include "store/catalogue_store.h"
#include "store/library_store.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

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

class Listened : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(halvane::CatalogueStore *catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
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

    CatalogueStore *catalogue() const { return m_catalogue; }
    LibraryStore *library() const { return m_library; }
    void setCatalogue(CatalogueStore *catalogue);
    void setLibrary(LibraryStore *library);

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

    qint64 listenedCount() const { return m_listenedCount; }
    qint64 messageCount() const { return m_messageCount; }
    double ratio() const { return m_ratio; }
    ListenedYearModel *years() { return &m_years; }

    // Both loads again (the per-year figures disappear until theirs ends).
    Q_INVOKABLE void reload();

    // The overall figures.
    QCoro::Task<> _fetchMessages();
    // The figures per year.
    QCoro::Task<> _fetchYear();

Q_SIGNALS:
    void catalogueChanged();
    void libraryChanged();
    void overallChanged();
    // A load ended (or failed, leaving its figures as they were).
    void overallLoaded();
    void yearsLoaded();

private:
    void loadWhenReady();

    QPointer<CatalogueStore> m_catalogue;
    QPointer<LibraryStore> m_library;
    bool m_complete = true;
    bool m_opened = false;
    qint64 m_listenedCount = 0;
    qint64 m_messageCount = 0;
    double m_ratio = 1.0;
    ListenedYearModel m_years;
    // Only the latest load of each kind shows its figures.
    quint64 m_overallLoad = 0;
    quint64 m_yearsLoad = 0;
};

} // namespace halvane
