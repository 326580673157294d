// What every list of catalogue messages shares, in the catalogue screens, the
// collections and the favourites: the list model, the preacher's name for
// the play requests, the menu's last choice, the play request for a tapped
// row and the mark on the playing row.
//
// A screen loads once both stores are set (and whatever inputs of its own it
// adds), through the ready gate of Screen, and again on reload(). A load that
// finishes after the screen is gone is dropped, and a failed one leaves the
// list as it was.
#pragma once

#include "audio_helpers/page_manager.h"
#include "audio_helpers/player_invoke.h"
#include "store/catalogue_store.h"
#include "store/settings_store.h"
#include "view/common/message_list_model.h"
#include "view/common/screen.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class MessageListScreen : public Screen
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(halvane::CatalogueStore *catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    Q_PROPERTY(halvane::SettingsStore *settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(halvane::PlayerInvoke *playerInvoke MEMBER m_playerInvoke NOTIFY playerInvokeChanged)
    // The player whose current item the list marks.
    Q_PROPERTY(halvane::PageManager *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(halvane::MessageListModel *model READ model CONSTANT)
    Q_PROPERTY(QString artistName READ artistName NOTIFY artistNameChanged)
    // The code of the menu entry last chosen; empty until one is.
    Q_PROPERTY(QString choice READ choice NOTIFY choiceChanged)
    Q_PROPERTY(QString album READ album NOTIFY albumChanged)
public:
    static inline const QString chineseArtist = QStringLiteral("托比亚.阿维尔.昆斯");
    static inline const QString englishArtist = QStringLiteral("Tobiah Arvel Quense");

    explicit MessageListScreen(QObject *parent = nullptr);

    CatalogueStore *catalogue() const { return m_catalogue; }
    SettingsStore *settings() const { return m_settings; }
    PageManager *player() const { return m_player; }
    void setCatalogue(CatalogueStore *catalogue) { setInput(m_catalogue, catalogue, &MessageListScreen::catalogueChanged); }
    void setSettings(SettingsStore *settings) { setInput(m_settings, settings, &MessageListScreen::settingsChanged); }
    void setPlayer(PageManager *player);
    void setPlayerInvoke(PlayerInvoke *invoke) { m_playerInvoke = invoke; }

    MessageListModel *model() { return &m_model; }
    QString artistName() const { return m_artistName; }
    QString choice() const { return m_choice; }
    // What the list gives its play requests as album, and what ties the
    // playing item back to it.
    virtual QString album() const = 0;

    // Records the choice and starts its load without waiting for it.
    Q_INVOKABLE void switchMessages(const QString &code);
    // Plays the shown list from the row at `index`.
    Q_INVOKABLE void play(int index);
    // The row's message right after the playing one ("Play next"), or at the
    // end of the queue ("Add to queue"); with nothing playing it plays.
    Q_INVOKABLE void playNext(int index) { enqueue(index, true); }
    Q_INVOKABLE void addToQueue(int index) { enqueue(index, false); }
    // Marks the row of the playing item (id and album of the current item).
    Q_INVOKABLE void setPlaying(const QString &id, const QString &album) { m_model.setPlaying(id, album); }

    virtual QCoro::Task<> _switchMessages(QString code) = 0;

Q_SIGNALS:
    void catalogueChanged();
    void settingsChanged();
    void playerInvokeChanged();
    void playerChanged();
    void artistNameChanged();
    void choiceChanged();
    void albumChanged();

protected:
    // Both stores set; a screen with inputs of its own adds them.
    bool hasInputs() const override { return m_catalogue && m_settings; }
    PlayerInvoke *playerInvoke() const { return m_playerInvoke; }

    // Reads the audio source setting and picks the preacher's name from it.
    QCoro::Task<> readArtistName();
    // Shows the messages `read` gives (Screen::show).
    QCoro::Task<> showRead(QCoro::Task<QList<Message>> read);
    // The play-request map of one shown message; a list that sends less
    // (the favourites send no address) gives its own.
    void enqueue(int index, bool next);
    virtual QVariantMap requestMap(const PlayerInvoke &invoke, const Message &message, const QString &album,
                                   const QString &source) const
    {
        return invoke.playRequestMap(message, album, source);
    }
    // The audio source whose preacher's name the play requests carry.
    virtual QString sourceForRequests() const
    {
        return m_artistName == englishArtist ? QStringLiteral("32ke") : QStringLiteral("32k");
    }

private:
    void followPlayer();

    QPointer<CatalogueStore> m_catalogue;
    QPointer<SettingsStore> m_settings;
    QPointer<PlayerInvoke> m_playerInvoke;
    QPointer<PageManager> m_player;
    QMetaObject::Connection m_playerConnection;
    MessageListModel m_model;
    QString m_artistName = chineseArtist;
    QString m_choice;
};

} // namespace halvane
