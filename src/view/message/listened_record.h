// The Play tab's record of listening: how many messages are marked listened
// out of how many the catalogue holds, and the share of the bar to fill.
//
// Reads the figures once, when it is ready (Screen's gate: the library
// given), and again on fetchMessages(); until then (and when the catalogue
// is empty) it shows 0 of 0 with a full bar. A failed read leaves it as it
// was; a read finishing after it is gone, or after a newer read has started,
// is dropped.
#pragma once

#include "store/library_store.h"
#include "view/common/screen.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class ListenedRecord : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::LibraryStore *library READ library WRITE setLibrary NOTIFY libraryChanged)
    Q_PROPERTY(int listened READ listened NOTIFY countsChanged)
    Q_PROPERTY(int total READ total NOTIFY countsChanged)
    // listened / total; above 1 when records name messages the catalogue lacks.
    Q_PROPERTY(double ratio READ ratio NOTIFY countsChanged)
public:
    explicit ListenedRecord(QObject *parent = nullptr);

    LibraryStore *library() const { return m_library; }
    void setLibrary(LibraryStore *library) { setInput(m_library, library, &ListenedRecord::libraryChanged); }

    int listened() const { return int(m_figures.listened); }
    int total() const { return int(m_figures.total); }
    double ratio() const { return m_ratio; }

    // Reads the figures again (a new catalogue was stored); nothing before
    // the first read.
    Q_INVOKABLE void fetchMessages() { reload(); }
    QCoro::Task<> _fetchMessages();

Q_SIGNALS:
    void libraryChanged();
    void countsChanged();

protected:
    bool hasInputs() const override { return m_library; }
    void open() override;

private:
    QPointer<LibraryStore> m_library;
    LibraryStore::ListeningFigures m_figures;
    double m_ratio = 1.0;
    LoadCounter m_loads;
};

} // namespace halvane
