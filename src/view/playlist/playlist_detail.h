// One playlist's messages: played from the tapped one under the playlist's
// name as album, removed one by one, or all at once ("clean").
#pragma once

#include "store/library_store.h"
#include "view/message/message_list_screen.h"

namespace halvane {

class PlaylistDetail : public MessageListScreen
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::LibraryStore *library READ library WRITE setLibrary NOTIFY libraryChanged)
    // The playlist: the route's `name`, exactly as created.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
public:
    explicit PlaylistDetail(QObject *parent = nullptr);

    LibraryStore *library() const { return m_library; }
    void setLibrary(LibraryStore *library);
    QString name() const { return m_name; }
    void setName(const QString &name);

    QString album() const override { return m_name; }

    Q_INVOKABLE void fetchMessages() { _fetchMessages(); }
    Q_INVOKABLE void delOneSongInList(const QString &number) { _delOneSongInList(number); }
    Q_INVOKABLE void delOneListAll() { _delOneListAll(); }

    // The playlist's messages that the catalogue holds, by ascending id.
    QCoro::Task<> _fetchMessages();
    QCoro::Task<> _delOneSongInList(QString number);
    // Empties the playlist; the playlist itself stays.
    QCoro::Task<> _delOneListAll();
    // "clean": the menu's one choice, Clear List.
    QCoro::Task<> _switchMessages(QString code) override;

Q_SIGNALS:
    void libraryChanged();
    void nameChanged();

protected:
    void open() override;

private:
    QCoro::Task<QList<Message>> readMessages(QPointer<LibraryStore> library, QString name);
    // Runs `removal`, then loads again; a failed removal leaves the list as it was.
    QCoro::Task<> removeThenFetch(QCoro::Task<> removal, QString what);

    QPointer<LibraryStore> m_library;
    QString m_name;
    // Ready but without its store: loads once the store comes.
    bool m_waitingForLibrary = false;
    bool m_fetched = false;
};

} // namespace halvane
