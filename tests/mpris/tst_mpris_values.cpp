// The MPRIS2 values derived from the audio handler's state, without a bus.
#include "platform/mpris/mpris_values.h"

#include <QTest>

#include "support/media_items.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace halvane;
using namespace halvane::mpris;

namespace {

// Builds the test's media item from testing::mediaItem with a URL made from the id on a loopback
// address. The 90 s duration is what the full-item metadata row expects as mpris:length: 90 s is
// 90,000,000 microseconds, as a qlonglong.
MediaItem item(const QString &id)
{
    MediaItem media = testing::mediaItem(id, u"http://127.0.0.1:8731/"_s + id + u".mp3"_s);
    media.duration = 90s;
    media.extras.remove(u"address"_s);
    return media;
}

} // namespace

class TestMprisValues : public QObject
{
    Q_OBJECT

private slots:
    // Stopped wins whenever the state is Idle or Completed, or there is no media item, whatever
    // the wish to play. Otherwise the wish to play decides, so Loading and Buffering count as
    // Playing. Paused appears only for Ready without the wish to play.
    void playbackStatus_data()
    {
        QTest::addColumn<ProcessingState>("processing");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("hasItem");
        QTest::addColumn<QString>("status");
        QTest::newRow("idle") << ProcessingState::Idle << false << true << "Stopped";
        // The wish to play alone does not lift Idle out of Stopped.
        QTest::newRow("idle while wishing to play") << ProcessingState::Idle << true << true << "Stopped";
        // Without a media item the status is Stopped even though the state is Ready and playing.
        QTest::newRow("no media item") << ProcessingState::Ready << true << false << "Stopped";
        // Completed reads as Stopped although playing stays true, as the player leaves it after
        // the last entry.
        QTest::newRow("completed") << ProcessingState::Completed << true << true << "Stopped";
        QTest::newRow("loading to play") << ProcessingState::Loading << true << true << "Playing";
        QTest::newRow("buffering while playing") << ProcessingState::Buffering << true << true << "Playing";
        QTest::newRow("ready, playing") << ProcessingState::Ready << true << true << "Playing";
        QTest::newRow("ready, paused") << ProcessingState::Ready << false << true << "Paused";
    }

    void playbackStatus()
    {
        QFETCH(ProcessingState, processing);
        QFETCH(bool, playing);
        QFETCH(bool, hasItem);
        QFETCH(QString, status);
        // Only the processing state and the wish to play are set; every other field keeps its
        // default, so the status is shown to depend on these two and hasItem.
        PlaybackState state;
        state.processingState = processing;
        state.playing = playing;
        QCOMPARE(playbackStatusOf(state, hasItem), status);
    }

    // The back column is what repeatModeOf returns for the status string. It differs from mode
    // only for Group, which is shown as Playlist and so reads back as All.
    void loopStatus_data()
    {
        QTest::addColumn<RepeatMode>("mode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<RepeatMode>("back");
        QTest::newRow("none") << RepeatMode::None << "None" << RepeatMode::None;
        QTest::newRow("one") << RepeatMode::One << "Track" << RepeatMode::One;
        QTest::newRow("all") << RepeatMode::All << "Playlist" << RepeatMode::All;
        QTest::newRow("group loops the queue") << RepeatMode::Group << "Playlist" << RepeatMode::All;
    }

    void loopStatus()
    {
        QFETCH(RepeatMode, mode);
        QFETCH(QString, status);
        QFETCH(RepeatMode, back);
        QCOMPARE(loopStatusOf(mode), status);
        // The round trip runs through the MPRIS string, so a status the client sends back is
        // understood.
        QCOMPARE(repeatModeOf(status), std::optional<RepeatMode>(back));
    }

    // The match is exact: a lower-case "track" and an empty string both give nullopt rather than a
    // default mode.
    void unknownLoopStatusIsRefused()
    {
        QCOMPARE(repeatModeOf(u"track"_s), std::nullopt);
        QCOMPARE(repeatModeOf(QString()), std::nullopt);
    }

    // A media item outside the queue is named by its id; a queue entry by
    // its own key before it.
    void trackId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("path");
        QTest::newRow("digits") << "1204" << "" << "/org/halvane/track/1204";
        // Bytes outside letters and digits are escaped as "_" plus two upper-case hex digits: '-'
        // becomes _2D, and '_' itself becomes _5F, so an escape can never be mistaken for a plain
        // underscore.
        QTest::newRow("punctuation and underscore") << "a-b_c" << "" << "/org/halvane/track/a_2Db_5Fc";
        // D-Bus object path elements may not be empty, so an empty id becomes a lone "_".
        QTest::newRow("empty") << "" << "" << "/org/halvane/track/_";
        // A non-ASCII id is escaped byte by byte in UTF-8: one character of three bytes gives
        // three _XX groups.
        QTest::newRow("chinese") << u"讲"_s << "" << "/org/halvane/track/_E8_AE_B2";
        // The entry key becomes an element of its own between the prefix and the escaped id.
        QTest::newRow("an entry") << "a-b_c" << "17" << "/org/halvane/track/17/a_2Db_5Fc";
        QTest::newRow("an entry without an id") << "" << "3" << "/org/halvane/track/3/_";
    }

    void trackId()
    {
        QFETCH(QString, id);
        QFETCH(QString, entry);
        QFETCH(QString, path);
        MediaItem media;
        media.id = id;
        // The string overload of trackIdOf sees only the id, so it is checked only for rows
        // without an entry key.
        if (!entry.isEmpty()) {
            media.extras.insert(u"entry"_s, entry);
        } else {
            QCOMPARE(trackIdOf(id).path(), path);
        }
        QCOMPARE(trackIdOf(media).path(), path);
        // The mpris:trackid value in the metadata must be the same object path that trackIdOf
        // gives.
        QCOMPARE(metadataOf(media).value(u"mpris:trackid"_s).value<QDBusObjectPath>().path(), path);
    }

    void metadata_data()
    {
        QTest::addColumn<std::optional<MediaItem>>("media");
        QTest::addColumn<QVariantMap>("expected");

        const MediaItem full = item(u"7"_s);
        QTest::newRow("full item") << std::optional(full)
                                   << QVariantMap{
                                          {u"mpris:trackid"_s, QVariant::fromValue(QDBusObjectPath(u"/org/halvane/track/7"_s))},
                                          {u"mpris:length"_s, qlonglong(90'000'000)},
                                          {u"xesam:title"_s, u"Title 7"_s},
                                          {u"xesam:album"_s, u"All"_s},
                                          {u"xesam:artist"_s, QStringList{u"Tobiah Arvel Quense"_s}},
                                          {u"mpris:artUrl"_s, u"http://127.0.0.1:8731/player/img/taq.jpg"_s},
                                          {u"xesam:url"_s, u"http://127.0.0.1:8731/7.mp3"_s},
                                      };

        // With no duration, artist, art or extras, the row expects mpris:length, xesam:artist,
        // mpris:artUrl and xesam:url all gone, leaving only the track id, title and album.
        MediaItem bare = full;
        bare.duration.reset();
        bare.artist.clear();
        bare.artUri.clear();
        bare.extras.clear();
        QTest::newRow("unknown duration, no artist or art")
            << std::optional(bare)
            << QVariantMap{
                   {u"mpris:trackid"_s, QVariant::fromValue(QDBusObjectPath(u"/org/halvane/track/7"_s))},
                   {u"xesam:title"_s, u"Title 7"_s},
                   {u"xesam:album"_s, u"All"_s},
               };
        // No media item gives an empty map, not a map holding only a track id.
        QTest::newRow("no media item") << std::optional<MediaItem>() << QVariantMap();
    }

    void metadata()
    {
        QFETCH(std::optional<MediaItem>, media);
        QFETCH(QVariantMap, expected);
        const QVariantMap metadata = metadataOf(media);
        // Comparing the sorted key lists first makes a missing or an extra key fail by itself.
        QCOMPARE(metadata.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // The type is checked on its own because QVariant equality compares numbers across
            // types. This way the length must be a qlonglong and the artist a QStringList.
            QCOMPARE(metadata.value(it.key()).metaType(), it.value().metaType());
            QCOMPARE(metadata.value(it.key()), it.value());
        }
    }

    void skipAbility_data()
    {
        QTest::addColumn<bool>("hasItem");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("position");
        QTest::addColumn<RepeatMode>("repeat");
        QTest::addColumn<bool>("canGoNext");
        QTest::addColumn<bool>("canGoPrevious");
        // CanGoNext needs a later entry and CanGoPrevious an earlier one, unless the repeat mode
        // supplies one. One restarts the single item both ways, and All wraps from the last entry
        // to the first.
        QTest::newRow("first of three") << true << 3 << 0 << RepeatMode::None << true << false;
        QTest::newRow("middle") << true << 3 << 1 << RepeatMode::None << true << true;
        QTest::newRow("last of three") << true << 3 << 2 << RepeatMode::None << false << true;
        QTest::newRow("single item") << true << 1 << 0 << RepeatMode::None << false << false;
        QTest::newRow("single item, loop track restarts") << true << 1 << 0 << RepeatMode::One << true << true;
        QTest::newRow("last, loop playlist wraps") << true << 3 << 2 << RepeatMode::All << true << true;
        // Without a current item both stay false, even with All and three entries queued.
        QTest::newRow("nothing current") << false << 3 << -1 << RepeatMode::All << false << false;
    }

    void skipAbility()
    {
        QFETCH(bool, hasItem);
        QFETCH(int, length);
        QFETCH(int, position);
        QFETCH(RepeatMode, repeat);
        QFETCH(bool, canGoNext);
        QFETCH(bool, canGoPrevious);
        PlayerInput input;
        input.state.repeatMode = repeat;
        if (hasItem) {
            input.mediaItem = item(u"x"_s);
        }
        input.queueLength = length;
        input.queuePosition = position;
        const QVariantMap properties = playerPropertiesOf(input);
        QCOMPARE(properties.value(u"CanGoNext"_s).toBool(), canGoNext);
        QCOMPARE(properties.value(u"CanGoPrevious"_s).toBool(), canGoPrevious);
        // CanPlay and CanSeek follow only whether there is a media item.
        QCOMPARE(properties.value(u"CanPlay"_s).toBool(), hasItem);
        QCOMPARE(properties.value(u"CanSeek"_s).toBool(), hasItem);
    }

    void changesListOnlyWhatMoved()
    {
        PlayerInput input;
        input.mediaItem = item(u"1"_s);
        input.queueLength = 2;
        input.queuePosition = 0;
        input.state.processingState = ProcessingState::Ready;
        const QVariantMap before = playerPropertiesOf(input);
        // Position is left out of the property map, so it can never appear among the changes.
        QVERIFY(!before.contains(u"Position"_s));
        // Comparing a map with itself gives no changes.
        QVERIFY(changedProperties(before, before).isEmpty());

        input.state.playing = true;
        input.state.updatePosition = 12s; // the position is read live, never announced
        // The 12 s position and the new wish to play change one property only: Paused becomes
        // Playing.
        QCOMPARE(changedProperties(before, playerPropertiesOf(input)),
                 (QVariantMap{{u"PlaybackStatus"_s, u"Playing"_s}}));

        input.mediaItem = item(u"2"_s);
        input.queuePosition = 1;
        // Still measured against the first map: moving to entry 1 of 2 turns CanGoNext from true
        // to false and CanGoPrevious from false to true, and the metadata changes. PlaybackStatus
        // is listed again because before was Paused; the keys come back sorted.
        const QVariantMap changed = changedProperties(before, playerPropertiesOf(input));
        QCOMPARE(changed.keys(), (QStringList{u"CanGoNext"_s, u"CanGoPrevious"_s, u"Metadata"_s, u"PlaybackStatus"_s}));
    }

    // After a first report, a second one flags a jump when the position moved in a way the elapsed
    // time at speed 1.0 does not explain.
    void positionJumps_data()
    {
        QTest::addColumn<QString>("track");
        QTest::addColumn<qint64>("fromMs");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("newTrack");
        QTest::addColumn<qint64>("toMs");
        QTest::addColumn<bool>("jump");
        QTest::newRow("tick while playing") << "a" << 1000LL << true << 250LL << "a" << 1250LL << false;
        // Falling behind the clock, 300 ms moved in 5000 ms elapsed, is a stall and not a jump.
        QTest::newRow("late tick after a stall") << "a" << 1000LL << true << 5000LL << "a" << 1300LL << false;
        QTest::newRow("long stretch of playback") << "a" << 1000LL << true << 60000LL << "a" << 61000LL << false;
        // 29 s moved in 100 ms elapsed is a jump.
        QTest::newRow("seek forward while playing") << "a" << 1000LL << true << 100LL << "a" << 30000LL << true;
        // Going back 1 s while playing is always a jump.
        QTest::newRow("seek back") << "a" << 30000LL << true << 100LL << "a" << 29000LL << true;
        // While paused, any movement (here 3000 ms) is a jump.
        QTest::newRow("seek while paused") << "a" << 1000LL << false << 5000LL << "a" << 4000LL << true;
        QTest::newRow("paused, no movement") << "a" << 1000LL << false << 5000LL << "a" << 1000LL << false;
        // A different track is a jump even when the position is 0 and nothing else moved.
        QTest::newRow("new track") << "a" << 50000LL << true << 100LL << "b" << 0LL << true;
        QTest::newRow("new track at the same position") << "a" << 0LL << false << 0LL << "b" << 0LL << true;
        // An empty track id after a real one is not reported as a jump.
        QTest::newRow("track gone") << "a" << 50000LL << true << 100LL << "" << 0LL << false;
    }

    void positionJumps()
    {
        QFETCH(QString, track);
        QFETCH(qint64, fromMs);
        QFETCH(bool, playing);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, newTrack);
        QFETCH(qint64, toMs);
        QFETCH(bool, jump);
        PositionJumpDetector detector;
        // An arbitrary start on the detector's clock; only the difference between the two reports
        // matters.
        const std::chrono::milliseconds start{100'000};
        // The first report has nothing to compare with, so it never flags a jump.
        QVERIFY(!detector.report(track, std::chrono::milliseconds(fromMs), playing, 1.0, start));
        QCOMPARE(detector.report(newTrack, std::chrono::milliseconds(toMs), playing, 1.0,
                                 start + std::chrono::milliseconds(elapsedMs)),
                 jump);
    }
};

QTEST_GUILESS_MAIN(TestMprisValues)
#include "tst_mpris_values.moc"
