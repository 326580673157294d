// What the playlists screen and the add-to-playlist screen share: the
// playlists with their counts, and the create dialog's name text, which
// stays as typed after the dialog closes and after a create.
//
// A screen loads once its store is set, through the ready gate of Screen,
// and again on reload(). A load that finishes after the screen is gone is
// dropped; a failed one leaves the list as it was.
#pragma once

#include "store/library_store.h"
#include "view/common/screen.h"
#include "view/playlist/playlist_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class PlaylistScreen : public Screen
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(halvane::LibraryStore *library READ library WRITE setLibrary NOTIFY libraryChanged)
    Q_PROPERTY(halvane::PlaylistListModel *model READ model CONSTANT)
    // The create dialog's name field.
    Q_PROPERTY(QString nameText READ nameText WRITE setNameText NOTIFY nameTextChanged)
public:
    explicit PlaylistScreen(QObject *parent = nullptr);

    LibraryStore *library() const { return m_library; }
    void setLibrary(LibraryStore *library) { setInput(m_library, library, &PlaylistScreen::libraryChanged); }
    PlaylistListModel *model() { return &m_model; }
    QString nameText() const { return m_nameText; }
    void setNameText(const QString &text);

    Q_INVOKABLE void loadList();
    // Creates a playlist named exactly as the name text (blanks included),
    // unless the text is empty, longer than LibraryStore::maximumNameLength
    // or the name exists; then loads again.
    Q_INVOKABLE void addList();

    QCoro::Task<> _loadList();
    QCoro::Task<> _addList();

Q_SIGNALS:
    void libraryChanged();
    void nameTextChanged();

protected:
    bool hasInputs() const override { return m_library; }
    void open() override { loadList(); }

private:
    QPointer<LibraryStore> m_library;
    PlaylistListModel m_model;
    QString m_nameText;
};

// The user's playlists: create, delete, open one.
class PlayList : public PlaylistScreen
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit PlayList(QObject *parent = nullptr);

    // Deletes the playlist and its entries at once, without asking.
    Q_INVOKABLE void delPlaylist(const QString &name);

    QCoro::Task<> _delPlaylist(QString name);
};

// The playlists for one message: a tap adds the message to that playlist.
class PlayListAdd : public PlaylistScreen
{
    Q_OBJECT
    QML_ELEMENT
    // The message to add: the route's `num`.
    Q_PROPERTY(QString number READ number WRITE setNumber NOTIFY numberChanged)
public:
    explicit PlayListAdd(QObject *parent = nullptr);

    QString number() const { return m_number; }
    void setNumber(const QString &number);

    // Adds the message to the playlist `name` unless it is there; then loads again.
    Q_INVOKABLE void addSong(const QString &name);

    QCoro::Task<> _addSong(QString name);

Q_SIGNALS:
    void numberChanged();

private:
    QString m_number;
};

} // namespace halvane
