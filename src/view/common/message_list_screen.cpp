/*
 * Holds what every message list screen shares. setPlayer follows the player's current song to mark
 * the playing row. switchMessages records the menu choice. play and enqueue build play requests
 * through the overridable requestMap, using album() and sourceForRequests(). readArtistName picks
 * the preacher's name from the audio source setting, and showRead puts a read list into the model.
 */
#include "view/common/message_list_screen.h"

#include "common/detached.h"
#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

MessageListScreen::MessageListScreen(QObject *parent)
    : Screen(parent)
{
}

void MessageListScreen::setPlayer(PageManager *player)
{
    if (m_player == player) {
        return;
    }
    // Dropping the old connection first stops the previous player from moving the mark.
    disconnect(m_playerConnection);
    m_player = player;
    if (player) {
        m_playerConnection = connect(player, &PageManager::currentSongChanged, this, &MessageListScreen::followPlayer);
    }
    // Marks at once, and clears the mark when the player is null or nothing is playing.
    followPlayer();
    Q_EMIT playerChanged();
}

void MessageListScreen::followPlayer()
{
    const auto &song = m_player ? m_player->currentSong() : std::optional<MediaItem>{};
    if (song) {
        m_model.setPlaying(song->id, song->album);
    } else {
        m_model.setPlaying(QString(), QString());
    }
}

void MessageListScreen::switchMessages(const QString &code)
{
    // The choice is recorded and signalled before its load runs, so it holds even if the load
    // fails.
    m_choice = code;
    Q_EMIT choiceChanged();
    runDetached(_switchMessages(code), u"the menu's choice"_s, lcScreens());
}

void MessageListScreen::play(int index)
{
    // Without an invoker, or with an index outside the rows, a tap does nothing.
    if (!m_playerInvoke || index < 0 || index >= m_model.count()) {
        return;
    }
    const QString listAlbum = album();
    const QString source = sourceForRequests();
    QList<QVariantMap> maps;
    maps.reserve(m_model.count());
    // The player gets the whole list and starts at the tapped index: with 5 rows and a tap on row
    // 2, it receives 5 maps and index 2.
    for (const Message &message : m_model.messages()) {
        maps.append(requestMap(*m_playerInvoke, message, listAlbum, source));
    }
    m_playerInvoke->playerPlayProcessDebounce(std::move(maps), index);
}

void MessageListScreen::enqueue(int index, bool next)
{
    // Queuing also needs the player, since playNext and addToQueue are the player's own calls.
    if (!m_playerInvoke || !m_player || index < 0 || index >= m_model.count()) {
        return;
    }
    const QList<QVariantMap> maps{
        requestMap(*m_playerInvoke, m_model.messages().at(index), album(), sourceForRequests())};
    if (next) {
        m_player->playNext(maps);
    } else {
        m_player->addToQueue(maps);
    }
}

QCoro::Task<> MessageListScreen::readArtistName()
{
    const Guard self(this);
    if (!m_settings) {
        co_return;
    }
    // A failed read leaves the name as it is: the list still loads.
    auto read = attempt(m_settings->readSource(), u"reading the audio source"_s);
    const std::optional<QString> source = co_await std::move(read);
    // If the screen is gone or the read failed, the current name stays.
    if (!self || !source) {
        co_return;
    }
    // Within one screen the name only ever turns from the Chinese form to
    // the English one.
    if (*source == u"32ke"_s && m_artistName != englishArtist) {
        m_artistName = englishArtist;
        Q_EMIT artistNameChanged();
    }
}

QCoro::Task<> MessageListScreen::showRead(QCoro::Task<QList<Message>> read)
{
    // The lambda replaces the model's rows; show skips it when the screen is gone or the read
    // failed.
    return show(std::move(read), u"loading the messages"_s,
                [this](QList<Message> messages) { m_model.setMessages(std::move(messages)); });
}

} // namespace halvane
