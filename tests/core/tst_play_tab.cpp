// The Play tab's screen state over a real database file and the real player
// chain: the random start over the whole catalogue, and the listened counts.
#include "catalogue_rig.h"
#include "view/message/listened_record.h"
#include "view/message/play_buttons.h"
#include "support/gone_object.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::CatalogueRig;
using halvane::testing::GoneObject;
using halvane::testing::settle;

// A fresh CatalogueRig per test holds the database, the stores and the player chain; the buttons
// and records under test are wired to its parts.
class TestPlayTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<CatalogueRig> m_rig;

    // Wires the buttons to the rig's settings, catalogue and player invoke; each test that uses
    // buttons calls it before pressing.
    void open(PlayButtons &buttons)
    {
        buttons.setSettings(m_rig->settings.get());
        buttons.setCatalogue(m_rig->catalogue.get());
        buttons.setPlayerInvoke(m_rig->invoke.get());
    }
    // Runs one press to its end and returns the drawn index. An empty catalogue gives -1, and a
    // failed press gives -2 so that it matches neither case.
    int press(PlayButtons &buttons)
    {
        auto outcome = settle(buttons._playMessages());
        return outcome.ok() ? *outcome.value : -2;
    }
    // Ids 1 to count with the numbers n1, n2 and so on; odd ids get "Place" as their fourth value
    // and even ids an empty string.
    void addMessages(int count)
    {
        for (int id = 1; id <= count; ++id) {
            m_rig->addMessage(id, u"n%1"_s.arg(id), u"Title %1"_s.arg(id), id % 2 ? u"Place"_s : QString());
        }
    }

private slots:
    void init() { m_rig = std::make_unique<CatalogueRig>(); }
    void cleanup() { m_rig.reset(); }

    // Every index is drawn, about equally often, and the request plays the
    // whole catalogue newest first, as the All tab's list.
    void pressesDrawEveryStartAndPlayTheWholeCatalogue()
    {
        constexpr int messages = 5;
        constexpr int presses = 400;
        addMessages(messages);
        PlayButtons buttons;
        open(buttons);
        QList<int> drawn(messages, 0);
        int last = -1;
        for (int i = 0; i < presses; ++i) {
            last = press(buttons);
            // Each draw must be a valid index, from 0 to 4.
            QVERIFY2(last >= 0 && last < messages, qPrintable(QString::number(last)));
            ++drawn[last];
        }
        // 80 expected each; 40 and 120 lie five standard deviations away.
        for (int index = 0; index < messages; ++index) {
            // Each count is binomial with mean 400 × 0.2 = 80 and standard deviation √(400 × 0.2 ×
            // 0.8) = 8, so 40 and 120 are 80 − 5 × 8 and 80 + 5 × 8.
            QVERIFY2(drawn[index] > 40 && drawn[index] < 120,
                     qPrintable(u"index %1 drawn %2 times"_s.arg(index).arg(drawn[index])));
        }

        // The queue runs newest first, so index 0 is n5, and the last draw's index picks the
        // message that must be playing.
        const QStringList newestFirst{u"n5"_s, u"n4"_s, u"n3"_s, u"n2"_s, u"n1"_s};
        QTRY_VERIFY(!m_rig->invoke->isRequestPending());
        QTRY_COMPARE(m_rig->currentNumber(), newestFirst[last]);
        QCOMPARE(m_rig->queueNumbers(), newestFirst);
        // Each item is filed under the album All, with the artist made of the number followed by
        // the source's name.
        for (const MediaItem &item : m_rig->handler->queue()) {
            QCOMPARE(item.album, u"All"_s);
            QCOMPARE(item.artist, item.number() + u" 托比亚.阿维尔.昆斯"_s);
        }
    }

    // The later of two quick presses is the one that plays, once.
    void twoQuickPressesStartOnePlaybackFromTheLaterDraw()
    {
        constexpr int messages = 30;
        addMessages(messages);
        PlayButtons buttons;
        open(buttons);
        // Two draws may agree; then the case is not shown and is tried again.
        for (int attempt = 0; attempt < 10; ++attempt) {
            m_rig->player->clearCalls();
            // Both presses start before either is settled, so their reads overlap.
            auto first = buttons._playMessages();
            auto second = buttons._playMessages();
            const int earlier = *settle(std::move(first)).value;
            const int later = *settle(std::move(second)).value;
            QVERIFY(m_rig->invoke->isRequestPending());
            QTRY_VERIFY(!m_rig->invoke->isRequestPending());
            // The pair gives one play and one stop, not one play for each press.
            QTRY_COMPARE(m_rig->player->calls().count(u"play"_s), 1);
            QCOMPARE(m_rig->player->calls().count(u"stop"_s), 1);
            // Indices count from the newest: with 30 messages, index 0 is n30 and index 29 is n1.
            QCOMPARE(m_rig->currentNumber(), u"n%1"_s.arg(messages - later));
            QCOMPARE(m_rig->handler->queue().size(), messages);
            // Equal draws cannot show which press won, so the pair is tried again; with uniform
            // draws, ten equal pairs in a row have odds of (1/30)^10.
            if (earlier != later) {
                return;
            }
        }
        QFAIL("ten pairs of draws agreed");
    }

    void anEmptyCataloguePlaysNothing()
    {
        PlayButtons buttons;
        open(buttons);
        // An empty catalogue draws -1 and sends nothing to the player.
        QCOMPARE(press(buttons), -1);
        QVERIFY(!m_rig->invoke->isRequestPending());
        QCOMPARE(m_rig->player->calls(), QStringList{});
    }

    void theEnglishSourcePlaysUnderTheEnglishName()
    {
        m_rig->setSource(u"32ke"_s);
        addMessages(1);
        PlayButtons buttons;
        open(buttons);
        // With one message, 0 is the only index.
        QCOMPARE(press(buttons), 0);
        QTRY_COMPARE(m_rig->currentNumber(), u"n1"_s);
        QCOMPARE(m_rig->page->currentSong()->artist, u"n1 Tobiah Arvel Quense"_s);
        QCOMPARE(m_rig->page->currentSong()->album, u"All"_s);
    }

    void aPressAfterTheButtonsAreGoneIsDropped()
    {
        addMessages(3);
        GoneObject<PlayButtons> buttons;
        open(*buttons);
        // The press is started and not awaited, and the buttons are destroyed while its reads
        // still wait in the queue.
        buttons->playMessages();
        buttons.destroy(); // its reads are still queued
        // The two flushes let the queued reads, and anything they lead to, finish before the
        // checks.
        m_rig->flush();
        m_rig->flush();
        // Nothing reached the destroyed buttons, and the press led to no play request and no
        // current song.
        QVERIFY(buttons.untouched());
        QVERIFY(!m_rig->invoke->isRequestPending());
        QVERIFY(!m_rig->page->currentSong());
    }

    void listenedCounts_data()
    {
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("listenedRecords");
        QTest::addColumn<double>("ratio");
        // ratio is listened over total: 25 / 1180 here, and 3 / 2 = 1.5 when records name messages
        // the catalogue lacks. An empty catalogue gives 1.0 with or without records, rather than a
        // division by zero.
        QTest::newRow("25 of 1180") << 1180 << 25 << 25.0 / 1180.0;
        QTest::newRow("all listened") << 4 << 4 << 1.0;
        QTest::newRow("records of messages the catalogue lacks") << 2 << 3 << 1.5;
        QTest::newRow("empty catalogue") << 0 << 0 << 1.0;
        QTest::newRow("empty catalogue with records") << 0 << 2 << 1.0;
    }

    void listenedCounts()
    {
        QFETCH(int, messages);
        QFETCH(int, listenedRecords);
        QFETCH(double, ratio);
        QList<QVariantMap> rows;
        for (int id = 1; id <= messages; ++id) {
            rows.append({{u"id"_s, id}, {u"number"_s, u"n%1"_s.arg(id)}, {u"title"_s, u"t"_s},
                         {u"year"_s, u"1960"_s}, {u"url"_s, u"u"_s}});
        }
        QVERIFY(settle(m_rig->catalogue->replaceAll(rows)).ok());
        for (int i = 1; i <= listenedRecords; ++i) {
            // Records n1 to nListened; with 2 messages and 3 records, n3 matches no message.
            m_rig->sql->insertByMap(u"listened"_s, {{u"number"_s, u"n%1"_s.arg(i)}});
        }

        ListenedRecord record;
        // Before the counts arrive: 0 of 0 and a full bar.
        QCOMPARE(record.listened(), 0);
        QCOMPARE(record.total(), 0);
        QCOMPARE(record.ratio(), 1.0);
        // The spy exists before setLibrary, which starts the count, so its signal cannot be
        // missed.
        QSignalSpy loaded(&record, &ListenedRecord::loaded);
        record.setLibrary(m_rig->library.get());
        QVERIFY(loaded.wait(5000));
        QCOMPARE(record.listened(), listenedRecords);
        QCOMPARE(record.total(), messages);
        QCOMPARE(record.ratio(), ratio);
    }

    // Counted again after the catalogue has become empty: 0 of 0 and a
    // full bar again, as at the start.
    void anEmptiedCatalogueFillsTheBar()
    {
        addMessages(4);
        m_rig->sql->insertByMap(u"listened"_s, {{u"number"_s, u"n1"_s}});
        ListenedRecord record;
        QSignalSpy loaded(&record, &ListenedRecord::loaded);
        record.setLibrary(m_rig->library.get());
        QVERIFY(loaded.wait(5000));
        // One listened record over four messages.
        QCOMPARE(record.ratio(), 0.25);
        QVERIFY(settle(m_rig->catalogue->replaceAll(QList<QVariantMap>{})).ok());
        // fetchMessages counts again, and with no messages left the total is 0 and the bar is
        // full.
        record.fetchMessages();
        QVERIFY(loaded.wait(5000));
        QCOMPARE(record.total(), 0);
        QCOMPARE(record.ratio(), 1.0);
    }

    // Counted once: a mark made while it is shown does not change it.
    void countsAreReadOnce()
    {
        addMessages(2);
        ListenedRecord record;
        QSignalSpy loaded(&record, &ListenedRecord::loaded);
        record.setLibrary(m_rig->library.get());
        QVERIFY(loaded.wait(5000));
        m_rig->sql->insertByMap(u"listened"_s, {{u"number"_s, u"n1"_s}});
        // After the flush the first count still stands: a new mark does not start another read.
        m_rig->flush();
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(record.listened(), 0);
        QCOMPARE(record.ratio(), 0.0);
    }

    // Of two reads in flight, only the later one shows, and once: the
    // earlier one, overtaken, is dropped.
    void theLatestCountWins()
    {
        addMessages(2);
        ListenedRecord record;
        QSignalSpy loaded(&record, &ListenedRecord::loaded);
        record.setLibrary(m_rig->library.get());
        m_rig->sql->insertByMap(u"listened"_s, {{u"number"_s, u"n1"_s}});
        // A second read starts while the first one, from setLibrary, is still in flight, and only
        // the second sees the new record.
        record.fetchMessages();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 5000);
        QCOMPARE(record.listened(), 1);
        // The flush lets the overtaken read finish; it must not emit or overwrite the count.
        m_rig->flush();
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(record.listened(), 1);
    }

    void countsFinishingAfterTheRecordIsGoneAreDropped()
    {
        addMessages(2);
        m_rig->sql->insertByMap(u"listened"_s, {{u"number"_s, u"n1"_s}});
        GoneObject<ListenedRecord> record;
        record->setLibrary(m_rig->library.get());
        // Destroyed before the count that setLibrary started can arrive.
        record.destroy(); // the count is still queued
        m_rig->flush();
        m_rig->flush();
        QVERIFY(record.untouched());
    }
};

QTEST_GUILESS_MAIN(TestPlayTab)
#include "tst_play_tab.moc"
