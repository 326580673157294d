// The last session over real parts: libmpv without output and the SQLite
// files of a temporary folder. A rig is one run of the program; a new rig over
// the same folder is the program started again.
#include "audio_helpers/session_keeper.h"
#include "listening_rig.h"
#include "store/catalogue_store.h"

#include <QSignalSpy>
#include <QtEndian>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace halvane;
using namespace halvane::testing;

namespace {

QString idsOf(const QList<MediaItem> &items)
{
    QStringList out;
    for (const MediaItem &media : items) {
        out.append(media.id);
    }
    return out.join(u' ');
}

// One run: the rig, the catalogue and the session keeper, restored at start.
struct Run {
    explicit Run(const QString &folder, const QStringList &catalogue)
        : rig(folder)
        , messages(std::make_unique<CatalogueStore>(*rig.sql))
    {
        QList<QVariantMap> rows;
        for (int i = 0; i < catalogue.size(); ++i) {
            rows.append({{u"id"_s, i + 1}, {u"number"_s, catalogue.at(i)}, {u"title"_s, u"Title "_s + catalogue.at(i)},
                         {u"year"_s, u"1950"_s}, {u"address"_s, QVariant()}, {u"url"_s, u"u"_s}});
        }
        settle(messages->replaceAll(rows));
        keeper = std::make_unique<SessionKeeper>(*rig.handler, *rig.sql, *messages, 10ms);
    }
    // As the program quits: the session is written before the player goes.
    ~Run()
    {
        if (keeper) {
            keeper->flush();
        }
        rig.drain();
    }
    bool restore() { return settle(keeper->restore()).value.value_or(false); }

    ListeningRig rig;
    std::unique_ptr<CatalogueStore> messages;
    std::unique_ptr<SessionKeeper> keeper;
};

const QStringList threeNumbers{u"m1"_s, u"m2"_s, u"m3"_s};

} // namespace

class TestSessionKeeper : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString home() const { return m_dir->path(); }

    void storeDocument(const QByteArray &document)
    {
        Run run(home(), threeNumbers);
        QVERIFY(!run.restore());
        settle(run.rig.sql->userTransaction<bool>(u"test"_s, [document](Connection &db) {
            db.execute(u"INSERT OR REPLACE INTO play_session(id, document) VALUES (1, ?)"_s, {document});
            return true;
        }));
        run.keeper.reset(); // quits without writing its own
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }

    // Quit in the middle of the second message; the next start has the same
    // queue, in the same order, paused at that message and place.
    void quitAndStartAgain_data()
    {
        QTest::addColumn<bool>("shuffle");
        QTest::addColumn<RepeatMode>("repeat");
        QTest::newRow("in order, repeat all") << false << RepeatMode::All;
        QTest::newRow("shuffled, repeat one") << true << RepeatMode::One;
    }

    void quitAndStartAgain()
    {
        QFETCH(bool, shuffle);
        QFETCH(RepeatMode, repeat);
        QString order;
        QString playing;
        {
            Run first(home(), threeNumbers);
            QVERIFY(!first.restore()); // nothing kept yet
            QVERIFY(first.rig.playList({message(u"m1"_s), message(u"m2"_s), message(u"m3"_s)}, 1));
            if (shuffle) {
                QVERIFY(settle(first.rig.handler->setShuffleMode(ShuffleMode::All)).ok());
            }
            QVERIFY(settle(first.rig.handler->setRepeatMode(repeat)).ok());
            QVERIFY(first.rig.seekTo(40s));
            order = idsOf(first.rig.handler->queue());
            playing = first.rig.handler->mediaItem()->id;
            QCOMPARE(playing, u"m2"_s);
        } // quits while it plays

        Run second(home(), threeNumbers);
        MyAudioHandler &handler = *second.rig.handler;
        QVERIFY(second.restore());
        QCOMPARE(idsOf(handler.queue()), order);
        QVERIFY(handler.mediaItem());
        QCOMPARE(handler.mediaItem()->id, playing);
        QCOMPARE(handler.queue().at(handler.queuePosition()).id, playing);
        QVERIFY(handler.position() >= 40s && handler.position() < 43s);
        QCOMPARE(handler.player().shuffleModeEnabled(), shuffle);
        QCOMPARE(handler.playbackState().repeatMode, repeat);
        // Shown paused there, with its length, though nothing is loaded yet.
        QCOMPARE(handler.playbackState().processingState, ProcessingState::Ready);
        QVERIFY(!handler.playbackState().playing);
        QVERIFY(handler.playbackState().updatePosition >= 40s && handler.playbackState().updatePosition < 43s);
        QVERIFY(handler.mediaItem()->duration && *handler.mediaItem()->duration > 90s);
        // Nothing plays by itself.
        QVERIFY(!QTest::qWaitFor([&] { return handler.playbackState().playing; }, 300));
        QCOMPARE(handler.player().processingState(), ProcessingState::Idle);
        // Play goes on from there.
        handler.play();
        QVERIFY(QTest::qWaitFor([&] { return second.rig.ready(); }, kPlayTimeout));
        // The recording opens at the frame nearest the place: a little before 40 s it may be.
        const auto resumed = std::chrono::duration_cast<std::chrono::milliseconds>(handler.position());
        QVERIFY2(resumed >= 39500ms && resumed < 45s, qPrintable(QString::number(resumed.count())));
    }

    // A message gone from the catalogue is left out; when it was the current
    // one the next takes its place, from its beginning.
    void anEntryGoneFromTheCatalogue_data()
    {
        QTest::addColumn<QString>("gone");
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("fromStart");
        QTest::newRow("another one") << "m1" << "m2 m3" << "m2" << false;
        QTest::newRow("the current one") << "m2" << "m1 m3" << "m3" << true;
    }

    void anEntryGoneFromTheCatalogue()
    {
        QFETCH(QString, gone);
        QFETCH(QString, queue);
        QFETCH(QString, current);
        QFETCH(bool, fromStart);
        {
            Run first(home(), threeNumbers);
            first.restore();
            QVERIFY(first.rig.playList({message(u"m1"_s), message(u"m2"_s), message(u"m3"_s)}, 1));
            QVERIFY(first.rig.seekTo(40s));
        }
        QStringList left = threeNumbers;
        left.removeAll(gone);
        Run second(home(), left);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"no longer in the catalogue: "_s + gone + u"$"_s));
        QVERIFY(second.restore());
        QCOMPARE(idsOf(second.rig.handler->queue()), queue);
        QCOMPARE(second.rig.handler->mediaItem()->id, current);
        QCOMPARE(second.rig.handler->position() < 1s, fromStart);
    }

    // A record that cannot be read is passed over with one line; the player
    // starts empty, and the next session is kept again.
    void aDamagedRecord_data()
    {
        QTest::addColumn<QByteArray>("document");
        SessionKeeper::Session one;
        one.items = {mediaItem(u"m1"_s)};
        one.shuffleOrder = {0};
        const QByteArray whole = SessionKeeper::encode(one);
        QVERIFY(SessionKeeper::decode(whole));
        QByteArray longText = whole;
        // The first text (the id, after the mark, the version and the count) claims 4 GB.
        qToLittleEndian<quint32>(0xFFFFFFF0, longText.data() + 12);
        SessionKeeper::Session pastTheEnd = one;
        pastTheEnd.current = 3;
        QTest::newRow("not a record (an older one)") << QByteArray("{\"version\":1,\"items\":[");
        QTest::newRow("cut short") << whole.chopped(5);
        QTest::newRow("a text longer than the record") << longText;
        QTest::newRow("current out of range") << SessionKeeper::encode(pastTheEnd);
        QTest::newRow("more after the end") << whole + QByteArray(1, '\0');
    }

    void aDamagedRecord()
    {
        QFETCH(QByteArray, document);
        storeDocument(document);
        {
            Run second(home(), threeNumbers);
            QTest::ignoreMessage(QtWarningMsg, "the last session's record cannot be read; it is passed over");
            QVERIFY(!second.restore());
            QVERIFY(second.rig.handler->queue().isEmpty());
            QVERIFY(second.rig.playList({message(u"m3"_s)}, 0));
        }
        Run third(home(), threeNumbers);
        QVERIFY(third.restore());
        QCOMPARE(idsOf(third.rig.handler->queue()), u"m3"_s);
    }

    // With no network: a message kept on the disk plays from its file.
    void offlineTheKeptFilesPlay()
    {
        {
            Run first(home(), threeNumbers);
            first.restore();
            // Addresses that nothing answers.
            QVERIFY(settle(first.rig.handler->setNewPlaylist({mediaItem(u"m1"_s), mediaItem(u"m2"_s)}, 1)).ok());
        }
        Run second(home(), threeNumbers);
        second.rig.handler->setLocalFiles([](const MediaItem &item) -> std::optional<QUrl> {
            return item.id == u"m2"_s ? std::optional<QUrl>(QUrl::fromLocalFile(recording(u"long"_s))) : std::nullopt;
        });
        QVERIFY(second.restore());
        QCOMPARE(second.rig.handler->mediaItem()->id, u"m2"_s);
        second.rig.handler->play();
        QVERIFY(QTest::qWaitFor([&] { return second.rig.ready(); }, kPlayTimeout));
    }
};

QTEST_GUILESS_MAIN(TestSessionKeeper)
#include "tst_session_keeper.moc"
