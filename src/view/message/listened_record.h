// The Play tab's record of listening: how many messages are marked listened
// out of how many the catalogue holds, and the share of the bar to fill.
//
// Reads both counts once, when it is complete and has both stores; until
// then (and when the catalogue is empty) it shows 0 of 0 with a full bar. A
// failed read leaves it as it was; a read finishing after it is gone is
// dropped.
#pragma once

#include "store/catalogue_store.h"
#include "store/library_store.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class ListenedRecord : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(halvane::CatalogueStore *catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    Q_PROPERTY(halvane::LibraryStore *library READ library WRITE setLibrary NOTIFY libraryChanged)
    Q_PROPERTY(int listened READ listened NOTIFY countsChanged)
    Q_PROPERTY(int total READ total NOTIFY countsChanged)
    // listened / total; above 1 when records name messages the catalogue lacks.
    Q_PROPERTY(double ratio READ ratio NOTIFY countsChanged)
public:
    explicit ListenedRecord(QObject *parent = nullptr);

    CatalogueStore *catalogue() const { return m_catalogue; }
    LibraryStore *library() const { return m_library; }
    void setCatalogue(CatalogueStore *catalogue);
    void setLibrary(LibraryStore *library);

    int listened() const { return m_listened; }
    int total() const { return m_total; }
    double ratio() const { return m_ratio; }

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

    // Reads both counts again (a new catalogue was stored).
    Q_INVOKABLE void fetchMessages();
    QCoro::Task<> _fetchMessages();

Q_SIGNALS:
    void catalogueChanged();
    void libraryChanged();
    void countsChanged();
    // A read finished (or failed, leaving the counts as they were).
    void loaded();

private:
    void loadWhenReady();

    QPointer<CatalogueStore> m_catalogue;
    QPointer<LibraryStore> m_library;
    bool m_complete = true;
    bool m_opened = false;
    int m_listened = 0;
    int m_total = 0;
    double m_ratio = 1.0;
};

} // namespace halvane
