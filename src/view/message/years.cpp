#include "view/message/years.h"

#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

Years::Years(QObject *parent)
    : QObject(parent)
{
}

void Years::setCatalogue(CatalogueStore *catalogue)
{
    if (m_catalogue == catalogue) {
        return;
    }
    m_catalogue = catalogue;
    Q_EMIT catalogueChanged();
    loadWhenReady();
}

void Years::setPlayer(PageManager *player)
{
    if (m_player == player) {
        return;
    }
    disconnect(m_playerConnection);
    m_player = player;
    if (player) {
        m_playerConnection = connect(player, &PageManager::currentSongChanged, this, &Years::followPlayer);
    }
    followPlayer();
    Q_EMIT playerChanged();
}

void Years::followPlayer()
{
    const auto &song = m_player ? m_player->currentSong() : std::optional<MediaItem>{};
    m_model.setPlayingAlbum(song ? std::optional<QString>(song->album) : std::nullopt);
}

void Years::componentComplete()
{
    m_complete = true;
    loadWhenReady();
}

void Years::loadWhenReady()
{
    if (m_complete && m_catalogue && !m_opened) {
        m_opened = true;
        _fetchYear();
    }
}

QCoro::Task<> Years::_fetchYear()
{
    QPointer<Years> self(this);
    QPointer<CatalogueStore> catalogue = m_catalogue;
    if (!catalogue) {
        co_return;
    }
    QStringList years;
    try {
        auto read = catalogue->years();
        years = co_await std::move(read);
    } catch (const std::exception &error) {
        qCWarning(lcScreens).noquote() << u"loading the years failed: "_s + QString::fromUtf8(error.what());
        if (self) {
            Q_EMIT loaded();
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // No year and a year of blanks alike go under the unknown year, the
    // empty one, which sorts last.
    for (QString &year : years) {
        if (year.trimmed().isEmpty()) {
            year.clear();
        }
    }
    m_model.setYears(CatalogueStore::distinctYears(std::move(years)));
    Q_EMIT loaded();
}

} // namespace halvane
