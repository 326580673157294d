// The favourites ("/MyCollect"): the messages marked as favourites, by
// ascending id; a tap plays them all from the tapped one under the album
// "collect" (without the place, which these requests leave out); a heart
// removes one; the menu removes all of them.
#pragma once

#include "store/library_store.h"
#include "view/common/message_list_screen.h"

namespace halvane {

class MyCollect : public MessageListScreen
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::LibraryStore *library READ library WRITE setLibrary NOTIFY libraryChanged)
public:
    static inline const QString listAlbum = QStringLiteral("collect");
    // The menu's one choice.
    static inline const QString cleanChoice = QStringLiteral("clean");

    explicit MyCollect(QObject *parent = nullptr);

    QString album() const override { return listAlbum; }
    LibraryStore *library() const { return m_library; }
    void setLibrary(LibraryStore *library) { setInput(m_library, library, &MyCollect::libraryChanged); }

    Q_INVOKABLE void fetchMessages();
    // Removes the favourite `number` at once, then shows the list again.
    Q_INVOKABLE void fetchFavorite(const QString &number);

    QCoro::Task<> _fetchMessages();
    QCoro::Task<> _fetchFavorite(QString number);
    // Removes every favourite, then shows the (empty) list again.
    QCoro::Task<> _cleanAllFavorite();
    // "clean": every favourite removed.
    QCoro::Task<> _switchMessages(QString code) override;

Q_SIGNALS:
    void libraryChanged();

protected:
    bool hasInputs() const override { return MessageListScreen::hasInputs() && m_library; }
    void open() override { fetchMessages(); }
    QVariantMap requestMap(const PlayerInvoke &invoke, const Message &message, const QString &album,
                           const QString &source) const override
    {
        return invoke.playRequestMapWithoutAddress(message, album, source);
    }

private:
    QPointer<LibraryStore> m_library;
};

} // namespace halvane
