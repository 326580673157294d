// The Playing page's own state: whether the playing message is marked
// listened and whether it is a favourite, and the two toggles. Both marks
// are read once the library is given (Screen's gate) and again for each new
// number; of reads that overlap only the newest shows.
#pragma once

#include "store/library_store.h"
#include "view/common/screen.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class PlayingPage : public Screen
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::LibraryStore *library READ library WRITE setLibrary NOTIFY libraryChanged)
    Q_PROPERTY(QString number READ number WRITE setNumber NOTIFY numberChanged)
    Q_PROPERTY(bool listened READ listened NOTIFY listenedChanged)
    Q_PROPERTY(bool favourite READ favourite NOTIFY favouriteChanged)
public:
    explicit PlayingPage(QObject *parent = nullptr);

    LibraryStore *library() const { return m_library; }
    void setLibrary(LibraryStore *library) { setInput(m_library, library, &PlayingPage::libraryChanged); }
    QString number() const { return m_number; }
    // The playing message's number; a new one reads both flags again.
    void setNumber(const QString &number);
    bool listened() const { return m_listened; }
    bool favourite() const { return m_favourite; }

    Q_INVOKABLE void fetchFavorite() { _fetchFavorite(); }
    Q_INVOKABLE void fetchListened() { _fetchListened(); }

    QCoro::Task<> _fetchFavoriteListened();
    void _fetchFavorite();
    void _fetchListened();

Q_SIGNALS:
    void libraryChanged();
    void numberChanged();
    void listenedChanged();
    void favouriteChanged();

protected:
    bool hasInputs() const override { return m_library; }
    void open() override;

private:
    void setListened(bool value);
    void setFavourite(bool value);

    QPointer<LibraryStore> m_library;
    QString m_number;
    bool m_listened = false;
    bool m_favourite = false;
    LoadCounter m_loads;
};

} // namespace halvane
