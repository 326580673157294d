/*
 * Feeds the Years tab. _fetchYear reads the catalogue's years into the model. A connection to the
 * player's currentSongChanged keeps the playing mark in step with the current song's album.
 */
#include "view/message/years.h"

#include "common/detached.h"
#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

Years::Years(QObject *parent)
    : Screen(parent)
{
}

void Years::setPlayer(PageManager *player)
{
    if (m_player == player) {
        return;
    }
    // The old connection is dropped before the player is replaced, so songs of a former player no
    // longer move the mark.
    disconnect(m_playerConnection);
    m_player = player;
    if (player) {
        m_playerConnection = connect(player, &PageManager::currentSongChanged, this, &Years::followPlayer);
    }
    // Called at once so the mark matches the new player, or clears when there is no player.
    followPlayer();
    Q_EMIT playerChanged();
}

void Years::followPlayer()
{
    const auto &song = m_player ? m_player->currentSong() : std::optional<MediaItem>{};
    m_model.setPlayingAlbum(song ? std::optional<QString>(song->album) : std::nullopt);
}

void Years::fetchYear()
{
    runDetached(_fetchYear(), u"loading the years"_s, lcScreens());
}

QCoro::Task<> Years::_fetchYear()
{
    if (!m_catalogue) {
        co_return;
    }
    auto read = m_catalogue->years();
    auto shown = show(std::move(read), u"loading the years"_s, [this](QStringList years) {
        // No year and a year of blanks alike go under the unknown year, the
        // empty one, which sorts last.
        for (QString &year : years) {
            if (year.trimmed().isEmpty()) {
                year.clear();
            }
        }
        m_model.setYears(CatalogueStore::distinctYears(std::move(years)));
    });
    co_await std::move(shown);
}

} // namespace halvane
