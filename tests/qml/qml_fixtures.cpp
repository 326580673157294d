/*
 * Test fixtures that drive the app's services: a transcript fixture that builds models from LRC
 * text, a catalogue fixture that refills the catalogue store, a player fixture that loads numbered
 * media items through the audio handler and drives a fake player, and a download fixture around a
 * local range server. The catalogue and player fixtures reach the services through a file-wide
 * pointer that useServices must set before either is used. Most player actions block on their
 * coroutine with QCoro::waitFor and then emit callsChanged, so watchers re-read the fake player's
 * call log.
 */
#include "qml_fixtures.h"

#include "../downloads/range_server.h"

#include "app/app_services.h"
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "common/detached.h"
#include "platform/fake_audio_player.h"
#include "store/catalogue_store.h"
#include "transcript/lyrics_model_builder.h"
#include "transcript/transcript_list_model.h"

#include <QCoroTask>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace halvane {

// The model is parented to the fixture, which frees it along with itself.
TranscriptListModel *TranscriptFixture::model(const QString &lrc)
{
    auto *model = new TranscriptListModel(this);
    fill(model, lrc);
    return model;
}

void TranscriptFixture::fill(TranscriptListModel *model, const QString &lrc)
{
    model->setTranscript(LyricsModelBuilder::create().bindLyricToMain(lrc).getModel());
}

namespace {

// Stays null until useServices is called; services() asserts on it, so a fixture used before setup
// fails the assert in debug builds.
AppServices *usedServices = nullptr;

AppServices &services()
{
    Q_ASSERT(usedServices);
    return *usedServices;
}

MyAudioHandler &handler()
{
    return services().audioHandler();
}

// Item n gets id "u<n>", which also serves as its "url" extra, plus its number as a string and an
// empty "address".
MediaItem message(int number)
{
    MediaItem item;
    item.id = u"u%1"_s.arg(number);
    item.title = u"Title %1"_s.arg(number);
    item.album = u"All"_s;
    item.artist = u"Artist"_s;
    item.extras = {{u"url"_s, item.id}, {u"number"_s, QString::number(number)}, {u"address"_s, QString()}};
    return item;
}

} // namespace

void useServices(AppServices *services)
{
    usedServices = services;
}

void CatalogueFixture::replace(const QVariantList &rows)
{
    QList<QVariantMap> maps;
    for (const QVariant &row : rows) {
        maps.append(row.toMap());
    }
    // The replace is started detached and not awaited; callers learn that it finished when
    // replacedChanged fires.
    runDetached(replaceNow(std::move(maps)), u"replacing the test catalogue"_s);
}

QCoro::Task<> CatalogueFixture::replaceNow(QList<QVariantMap> rows)
{
    // The QPointer lets the coroutine notice that the fixture was deleted while the store was
    // replacing, and then skip the counter and signal.
    QPointer<CatalogueFixture> self(this);
    auto replacing = services().catalogueStore().replaceAll(rows);
    co_await std::move(replacing);
    if (self) {
        ++m_replaced;
        Q_EMIT replacedChanged();
    }
}

PlayerFixture::PlayerFixture(QObject *parent)
    : QObject(parent)
{
    // The home page does this in the program.
    services().pageManager().init();
}

FakeAudioPlayer &PlayerFixture::player() const
{
    // The handler's player is assumed to be a FakeAudioPlayer, since the result of qobject_cast is
    // dereferenced unchecked.
    return *qobject_cast<FakeAudioPlayer *>(&handler().player());
}

QStringList PlayerFixture::calls() const
{
    return player().calls();
}

void PlayerFixture::clearCalls()
{
    player().clearCalls();
    Q_EMIT callsChanged();
}

void PlayerFixture::reset()
{
    // A message without a duration at its start, then none: the progress
    // record is back at zero of zero.
    loadSongs(1);
    setProgress(0, 0);
    QCoro::waitFor(handler().setNewPlaylist({}, 0));
    QCoro::waitFor(player().pause());
    // The calls made by reset itself are cleared, so each test starts from an empty log.
    clearCalls();
}

void PlayerFixture::loadSongs(int count, int start)
{
    QList<MediaItem> items;
    for (int i = 1; i <= count; ++i) {
        items.append(message(i));
    }
    QCoro::waitFor(handler().setNewPlaylist(items, start));
    Q_EMIT callsChanged();
}

void PlayerFixture::restoreSongs(int count, int current, qint64 positionMs, qint64 durationMs)
{
    QList<MediaItem> items;
    for (int i = 1; i <= count; ++i) {
        items.append(message(i));
        // Every restored item gets the same duration, and the queue is restored with no repeat
        // mode.
        items.last().duration = std::chrono::milliseconds(durationMs);
    }
    QCoro::waitFor(handler().restoreQueue(items, {}, current, std::chrono::milliseconds(positionMs),
                                          RepeatMode::None, false));
    Q_EMIT callsChanged();
}

void PlayerFixture::skipTo(int queuePosition)
{
    QCoro::waitFor(handler().skipToQueueItem(queuePosition));
    Q_EMIT callsChanged();
}

void PlayerFixture::setProcessingState(int state)
{
    player().setProcessingState(ProcessingState(state));
}

void PlayerFixture::setPlaying(bool playing)
{
    QCoro::waitFor(playing ? player().play() : player().pause());
    Q_EMIT callsChanged();
}

void PlayerFixture::setReconnecting(bool reconnecting)
{
    player().setReconnecting(reconnecting);
}

void PlayerFixture::setProgress(qint64 currentMs, qint64 totalMs)
{
    using namespace std::chrono;
    // A total of zero or less leaves the player with no duration.
    player().setDuration(totalMs > 0 ? std::optional<microseconds>(milliseconds(totalMs)) : std::nullopt);
    player().setPosition(milliseconds(currentMs));
    // The player is paused and played once, and then paused again only if it was paused before, so
    // it ends in the playing state it started in.
    const bool wasPlaying = player().playing();
    QCoro::waitFor(player().pause());
    QCoro::waitFor(player().play());
    if (!wasPlaying) {
        QCoro::waitFor(player().pause());
    }
    Q_EMIT callsChanged();
}

double PlayerFixture::lastSeekMs() const
{
    const QStringList all = calls();
    // The log is scanned from the newest call; "seek 2500000" gives 2500, and -1 means no seek was
    // logged.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->startsWith(u"seek "_s)) {
            return it->section(u' ', 1, 1).toDouble() / 1000.0;
        }
    }
    return -1;
}

// Unlike replace, this waits for the store to finish and emits no signal.
void CatalogueFixture::fill(int count)
{
    QList<QVariantMap> rows;
    for (int i = 1; i <= count; ++i) {
        rows.append({{u"id"_s, i},
                     {u"number"_s, u"c%1"_s.arg(i)},
                     {u"title"_s, u"Message %1"_s.arg(i)},
                     {u"year"_s, u"1960"_s},
                     {u"url"_s, u"http://127.0.0.1:9/c%1.mp3"_s.arg(i)}});
    }
    QCoro::waitFor(services().catalogueStore().replaceAll(rows));
}

DownloadFixture::DownloadFixture()
    : m_server(std::make_unique<testing::RangeServer>())
{
}

// The destructor is defaulted here, where RangeServer is a complete type, as std::unique_ptr needs
// to delete it.
DownloadFixture::~DownloadFixture() = default;

QString DownloadFixture::serve(const QString &name, int bytes)
{
    // The name "a" is served at "/media/a.mp3" with a body of bytes of 'x'.
    const QString path = QStringLiteral("/media/") + name + QStringLiteral(".mp3");
    m_server->serve(path, QByteArray(bytes, 'x'));
    return m_server->url(path).toString();
}

void DownloadFixture::hold(int bytes)
{
    m_server->hold = true;
    m_server->holdBytes = bytes;
}

void DownloadFixture::release()
{
    // Hold is switched off before releaseAll is called.
    m_server->hold = false;
    m_server->releaseAll();
}

} // namespace halvane
