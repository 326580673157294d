// One playlist's messages: played from the tapped one under the playlist's
// name as album, removed one by one, or all at once ("clean").
#pragma once

#include "store/library_store.h"
#include "view/common/message_list_screen.h"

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
    void setLibrary(LibraryStore *library) { setInput(m_library, library, &PlaylistDetail::libraryChanged); }
    QString name() const { return m_name; }
    void setName(const QString &name);

    QString album() const override { return m_name; }

    Q_INVOKABLE void fetchMessages();
    Q_INVOKABLE void delOneSongInList(const QString &number);
    Q_INVOKABLE void delOneListAll();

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
    bool hasInputs() const override { return MessageListScreen::hasInputs() && m_library; }
    void open() override { fetchMessages(); }

private:
    QPointer<LibraryStore> m_library;
    QString m_name;
    bool m_fetched = false;
};

} // namespace halvane
