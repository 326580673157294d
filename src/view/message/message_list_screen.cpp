/*
 * Base for message list screens: the catalogue and settings setters call loadWhenReady, which
 * opens the screen at most once when isReady holds, setting the model's album first; reload
 * repeats open only after that. The player's current song marks the playing row through
 * followPlayer. play and enqueue turn messages into player request maps, and the coroutines check
 * the screen still exists after each await before touching members.
 */
#include "view/message/message_list_screen.h"

#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

MessageListScreen::MessageListScreen(QObject *parent)
    : QObject(parent)
{
}

void MessageListScreen::setCatalogue(CatalogueStore *catalogue)
{
    if (m_catalogue == catalogue) {
        return;
    }
    m_catalogue = catalogue;
    Q_EMIT catalogueChanged();
    loadWhenReady();
}

void MessageListScreen::setSettings(SettingsStore *settings)
{
    if (m_settings == settings) {
        return;
    }
    m_settings = settings;
    Q_EMIT settingsChanged();
    loadWhenReady();
}

void MessageListScreen::setPlayer(PageManager *player)
{
    if (m_player == player) {
        return;
    }
    // The old player's connection is dropped first, so only the current player drives
    // followPlayer.
    disconnect(m_playerConnection);
    m_player = player;
    if (player) {
        m_playerConnection = connect(player, &PageManager::currentSongChanged, this, &MessageListScreen::followPlayer);
    }
    // Called at once, so the mark follows the new player, or is cleared when it is null.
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

void MessageListScreen::componentComplete()
{
    m_complete = true;
    loadWhenReady();
}

void MessageListScreen::loadWhenReady()
{
    // m_opened makes this run once; later input changes do not open again, only reload does.
    if (isReady() && !m_opened) {
        m_opened = true;
        m_model.setAlbum(album());
        open();
    }
}

void MessageListScreen::reload()
{
    if (m_opened) {
        open();
    }
}

void MessageListScreen::switchMessages(const QString &code)
{
    m_choice = code;
    Q_EMIT choiceChanged();
    _switchMessages(code);
}

void MessageListScreen::play(int index)
{
    if (!m_playerInvoke || index < 0 || index >= m_model.count()) {
        return;
    }
    const QString listAlbum = album();
    const QString source = sourceForRequests();
    QList<QVariantMap> maps;
    maps.reserve(m_model.count());
    for (const Message &message : m_model.messages()) {
        maps.append(requestMap(*m_playerInvoke, message, listAlbum, source));
    }
    // The whole list is sent with index as the start, so playback runs on through the messages
    // after it.
    m_playerInvoke->playerPlayProcessDebounce(std::move(maps), index);
}

void MessageListScreen::enqueue(int index, bool next)
{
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
    QPointer<MessageListScreen> self(this);
    QPointer<SettingsStore> settings = m_settings;
    if (!settings) {
        co_return;
    }
    QString source;
    try {
        auto read = settings->readSource();
        source = co_await std::move(read);
    } catch (const std::exception &error) {
        // The list still loads, under the name it has.
        qCWarning(lcScreens).noquote() << u"reading the audio source failed: "_s + QString::fromUtf8(error.what());
        co_return;
    }
    if (!self) {
        co_return;
    }
    // Within one screen the name only ever turns from the Chinese form to
    // the English one.
    if (source == u"32ke"_s && m_artistName != englishArtist) {
        m_artistName = englishArtist;
        Q_EMIT artistNameChanged();
    }
}

QCoro::Task<> MessageListScreen::showRead(QCoro::Task<QList<Message>> read)
{
    QPointer<MessageListScreen> self(this);
    try {
        QList<Message> messages = co_await std::move(read);
        // Messages that arrive after the screen is gone are dropped; loaded is still emitted after
        // a failed read, so a waiting view can stop waiting.
        if (self) {
            m_model.setMessages(std::move(messages));
        }
    } catch (const std::exception &error) {
        qCWarning(lcScreens).noquote() << u"loading the messages failed: "_s + QString::fromUtf8(error.what());
    }
    if (self) {
        Q_EMIT loaded();
    }
}

} // namespace halvane
