// The search page's state over a real database file: what a query finds,
// that only the latest lookup is shown, the error line, and what a tap plays.
#include "catalogue_rig.h"
#include "platform/content_server.h"
#include "search/transcript_indexer.h"
#include "support/gone_object.h"
#include "db_helpers/search_text.h"
#include "view/message/message_search.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::CatalogueRig;
using halvane::testing::GoneObject;
using halvane::testing::settle;

// Each test gets a fresh CatalogueRig from init and loses it in cleanup, so no page here shares a
// catalogue, a held database or a player queue with another test.
class TestMessageSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<CatalogueRig> m_rig;

    // Every test calls this before its first query, because lookups read through the catalogue;
    // the invoke is given for the tests whose taps must reach the rig's player.
    void open(MessageSearch &search)
    {
        search.setCatalogue(m_rig->catalogue.get());
        search.setPlayerInvoke(m_rig->invoke.get());
    }
    // Keeps the model's rows in shown order, so each comparison checks both what was found and its
    // order; in every expected list a larger number comes first, as 65-1127 before 47-0412.
    static QStringList shown(MessageSearch &search)
    {
        QStringList numbers;
        for (const Message &message : search.model()->messages()) {
            numbers.append(message.number);
        }
        return numbers;
    }
    // Sets the query and waits for its lookup to be shown.
    static void lookUp(MessageSearch &search, const QString &query)
    {
        // The spy exists before setQuery so that a loaded emitted inside setQuery, as an empty
        // query does, is already counted; waiting then would only time out, since wait returns on
        // a new emission.
        QSignalSpy loaded(&search, &MessageSearch::loaded);
        search.setQuery(query);
        if (loaded.isEmpty()) {
            QVERIFY(loaded.wait(5000));
        }
    }

private slots:
    void init()
    {
        // Messages chosen for the rows below: 47-0412 and 60-0412 share 0412, the title of 64-0823
        // holds the number 53-0609, and 53-0609 and 65-1127 get no place.
        m_rig = std::make_unique<CatalogueRig>();
        m_rig->addMessage(1, u"47-0412"_s, u"Faith Is The Substance"_s, u"Oakland"_s);
        m_rig->addMessage(2, u"53-0609"_s, u"Demonology"_s);
        m_rig->addMessage(3, u"60-0412"_s, u"The Sealing"_s, u"Jeffersonville"_s);
        m_rig->addMessage(4, u"64-0823"_s, u"Answers To 53-0609"_s, u"Tucson"_s);
        m_rig->addMessage(5, u"65-1127"_s, u"Trying To Do God A Service"_s);
    }
    void cleanup() { m_rig.reset(); }

    void finds_data()
    {
        // Expected numbers are in the order the page shows them; an empty list means the lookup
        // ran and found nothing.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("small letters find capitals") << u"faith"_s << QStringList{u"47-0412"_s};
        QTest::newRow("capitals find small letters") << u"SEALING"_s << QStringList{u"60-0412"_s};
        // A single blank is a query of its own, unlike an empty one, and it matches all five
        // messages.
        QTest::newRow("one blank finds every message")
            << u" "_s << QStringList{u"65-1127"_s, u"64-0823"_s, u"60-0412"_s, u"53-0609"_s, u"47-0412"_s};
        // Only the two messages added without a place match, so the searched text of a placeless
        // message holds the word null.
        QTest::newRow("null finds those without a place") << u"null"_s << QStringList{u"65-1127"_s, u"53-0609"_s};
        QTest::newRow("a whole number, also in another's title")
            << u"53-0609"_s << QStringList{u"64-0823"_s, u"53-0609"_s};
        QTest::newRow("part of a number") << u"0412"_s << QStringList{u"60-0412"_s, u"47-0412"_s};
        QTest::newRow("a place") << u"oak"_s << QStringList{u"47-0412"_s};
        // Both words hold only for 65-1127, whose title ends in Service and whose place is
        // missing.
        QTest::newRow("across title and place") << u"service null"_s << QStringList{u"65-1127"_s};
        // faith alone finds 47-0412, but with two leading blanks it finds nothing: the query is
        // used whole, neither trimmed nor split into words.
        QTest::newRow("blanks count, nothing is trimmed") << u"  faith"_s << QStringList{};
        QTest::newRow("no match") << u"zzz"_s << QStringList{};
    }

    // Each row uses a new page; after its lookup the page must be idle and show no error, even
    // when nothing was found.
    void finds()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        MessageSearch search;
        open(search);
        lookUp(search, query);
        QCOMPARE(shown(search), found);
        QVERIFY(!search.busy());
        QCOMPARE(search.errorText(), QString());
    }

    // While the database is busy, an empty query still empties the list at
    // once: nothing is read. The lookup typed before it ends later and is
    // not shown.
    void anEmptyQueryShowsNothingAtOnceWithoutReading()
    {
        MessageSearch search;
        open(search);
        lookUp(search, u"faith"_s);
        QCOMPARE(shown(search), QStringList{u"47-0412"_s});

        // Holding the rig keeps the "the" lookup from finishing, so the page is still busy when
        // the empty query arrives.
        m_rig->hold();
        QSignalSpy loaded(&search, &MessageSearch::loaded);
        search.setQuery(u"the"_s);
        QVERIFY(search.busy());
        search.setQuery(QString());
        // Exactly one loaded right after setQuery: the empty query is answered inside the call.
        QCOMPARE(loaded.size(), 1);
        QVERIFY(!search.busy());
        QCOMPARE(shown(search), QStringList{});
        // Release and flush let the held "the" lookup finish; the count staying at one and the
        // list staying empty show that its answer was dropped.
        m_rig->release();
        m_rig->flush();
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(shown(search), QStringList{});
        QVERIFY(!search.busy());
    }

    // Three keystrokes while the database is busy: only the last one's
    // lookup is shown, once.
    void onlyTheLatestLookupIsShown()
    {
        MessageSearch search;
        open(search);
        m_rig->hold();
        QSignalSpy loaded(&search, &MessageSearch::loaded);
        // Counts how often the model replaces its whole list, so showing each keystroke's answer
        // would count three.
        QSignalSpy reset(search.model(), &QAbstractItemModel::modelReset);
        search.setQuery(u"t"_s);
        search.setQuery(u"th"_s);
        search.setQuery(u"the"_s);
        QVERIFY(search.busy());
        QCOMPARE(loaded.size(), 0);
        m_rig->release();
        // After the first loaded, flush runs whatever is still queued; a second loaded or reset
        // here would mean a t or th answer was shown.
        QVERIFY(loaded.wait(5000));
        m_rig->flush();
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(reset.size(), 1);
        // Of the titles and places, only The Sealing and Faith Is The Substance contain "the",
        // matched without regard to case.
        QCOMPARE(shown(search), (QStringList{u"60-0412"_s, u"47-0412"_s}));
        QVERIFY(!search.busy());
    }

    void aFailedLookupShowsItsError()
    {
        MessageSearch search;
        open(search);
        lookUp(search, u"faith"_s);
        // Dropping the message table makes the next lookup fail while the page and its catalogue
        // stay as they are.
        std::function<int(Connection &)> drop = [](Connection &db) {
            db.execute(u"DROP TABLE message"_s);
            return 0;
        };
        QVERIFY(settle(m_rig->sql->transaction<int>(u"dropping the catalogue"_s, std::move(drop))).ok());

        // lookUp still returns here because a failed lookup also emits loaded.
        lookUp(search, u"fait"_s);
        QVERIFY2(search.errorText().startsWith(u"Error: "_s) && search.errorText().contains(u"message"_s),
                 qPrintable(search.errorText()));
        QVERIFY(!search.busy());
        QCOMPARE(search.model()->count(), 0);
        // Typing again starts afresh.
        search.setQuery(u"fai"_s);
        // Busy again at once, before any answer, and the earlier error is cleared in the same
        // step.
        QVERIFY(search.busy());
        QCOMPARE(search.errorText(), QString());
        // The lookup ends before the database goes.
        QTRY_VERIFY_WITH_TIMEOUT(!search.busy(), 5000);
    }

    // Submitting keeps the query, marks the page as submitted and runs the same lookup again;
    // changing the query afterwards clears the mark.
    void submittingLooksUpTheQueryAgainForItsResults()
    {
        MessageSearch search;
        open(search);
        lookUp(search, u"0412"_s);
        QVERIFY(!search.submitted());
        QSignalSpy loaded(&search, &MessageSearch::loaded);
        search.submit();
        QVERIFY(search.submitted());
        QVERIFY(search.busy());
        QVERIFY(loaded.wait(5000));
        QCOMPARE(shown(search), (QStringList{u"60-0412"_s, u"47-0412"_s}));
        lookUp(search, u"0412 f"_s);
        QVERIFY(!search.submitted());
        // Adding f narrows the two 0412 messages down to 47-0412.
        QCOMPARE(shown(search), QStringList{u"47-0412"_s});
    }

    // Found messages play as the list "Search" under the Chinese name, even
    // with the English source chosen.
    void aTapPlaysTheFoundListAsSearchUnderTheChineseName()
    {
        m_rig->setSource(u"32ke"_s);
        MessageSearch search;
        // The settings carry the chosen source, which the artist text below must not follow.
        search.setSettings(m_rig->settings.get());
        open(search);
        lookUp(search, u"null"_s);
        // Row 1 of the two null matches, 65-1127 then 53-0609, so 53-0609 becomes current while
        // both stay queued in shown order.
        search.play(1);
        QTRY_COMPARE(m_rig->currentNumber(), u"53-0609"_s);
        QCOMPARE(m_rig->queueNumbers(), (QStringList{u"65-1127"_s, u"53-0609"_s}));
        for (const MediaItem &item : m_rig->handler->queue()) {
            QCOMPARE(item.album, u"Search"_s);
            QCOMPARE(item.artist, item.number() + u" 托比亚.阿维尔.昆斯"_s);
            // The address extra carries the text null, the missing place of both messages.
            QCOMPARE(item.extras.value(u"address"_s), u"null"_s);
        }
    }

    // The lookups follow the catalogue: a message stored after one lookup is
    // found by the next, and one taken away is found no more.
    void aChangedCatalogueShowsInTheNextLookup()
    {
        MessageSearch search;
        open(search);
        lookUp(search, u"faith"_s);
        QCOMPARE(shown(search), QStringList{u"47-0412"_s});
        // Stored after the first lookup with nothing said to the page; only the next lookup can
        // find it.
        m_rig->addMessage(6, u"65-0101"_s, u"Faith Again"_s, u"Oakland"_s);
        lookUp(search, u"fait"_s);
        QCOMPARE(shown(search), (QStringList{u"65-0101"_s, u"47-0412"_s}));
        QVERIFY(settle(m_rig->sql->deleteByParams(u"message"_s, u"number"_s, u"47-0412"_s)).ok());
        lookUp(search, u"faith"_s);
        QCOMPARE(shown(search), QStringList{u"65-0101"_s});
    }

    // Lines found in the transcripts: grouped by message (most found lines
    // first, a few shown, "more" for the rest), the found words apart as
    // plain pieces, the time as mm:ss; a press plays that message alone as
    // "Search" from the line's time.
    void transcriptHitsPlayFromTheirLine()
    {
        ContentServer server(QUrl(u"http://127.0.0.1:9"_s));
        TranscriptIndex index(*m_rig->sql);
        // The indexer sits over the rig's database, catalogue and settings; the lines below are
        // stored straight into its index.
        TranscriptIndexer indexer(index, *m_rig->catalogue, *m_rig->settings, server);
        auto line = [](qint64 ms, const QString &text) {
            return TranscriptIndex::Line{ms, text};
        };
        // Four of the five lines for 60-0412 hold the query and are given out of time order; the
        // fifth holds none of it.
        QVERIFY(settle(index.store(u"60-0412"_s, u"a"_s,
                                   {line(5000, u"信心是所望之事的实底"_s), line(65000, u"要有信心"_s),
                                    line(70000, u"信心"_s), line(3725000, u"信心的人"_s), line(80000, u"别的"_s)},
                                   1)).ok());
        QVERIFY(settle(index.store(u"53-0609"_s, u"b"_s, {line(12000, u"他的信心"_s)}, 1)).ok());
        // 99-9999 is not in the catalogue, so its hit never shows and the heading count stops at
        // 2.
        QVERIFY(settle(index.store(u"99-9999"_s, u"c"_s, {line(1000, u"不在目录里的信心"_s)}, 1)).ok());

        MessageSearch search;
        search.setTranscripts(&indexer);
        open(search);
        search.setQuery(u"信心"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!search.transcriptBusy() && search.transcriptHits()->messageCount() == 2, 5000);
        TranscriptHitsModel *hits = search.transcriptHits();
        QStringList rows;
        // Each row becomes text by its kind: a heading gives its number, a more row its count, a
        // line its time and its pieces joined by |, where an empty first piece means the line
        // starts with the found words.
        for (int row = 0; row < hits->rowCount(); ++row) {
            const QModelIndex at = hits->index(row);
            const QString kind = at.data(TranscriptHitsModel::KindRole).toString();
            rows.append(kind == u"message"_s ? at.data(TranscriptHitsModel::NumberRole).toString()
                        : kind == u"more"_s  ? u"more %1"_s.arg(at.data(TranscriptHitsModel::MoreCountRole).toInt())
                                             : at.data(TranscriptHitsModel::TimeTextRole).toString() + u' '
                                   + at.data(TranscriptHitsModel::PiecesRole).toStringList().join(u'|'));
        }
        // 60-0412 leads with four hits against one; its first three by time, 5000, 65000 and 70000
        // ms, show as 00:05, 01:05 and 01:10, and the fourth folds into more 1.
        QCOMPARE(rows, (QStringList{u"60-0412"_s, u"00:05 |信心|是所望之事的实底"_s, u"01:05 要有|信心|"_s,
                                    u"01:10 |信心|"_s, u"more 1"_s, u"53-0609"_s, u"00:12 他的|信心|"_s}));
        // Expanding puts the hidden line where the more row was, so the count stays 7; its 3725000
        // ms is 1 h 2 min 5 s, shown with the hour as 1:02:05.
        hits->expand(4);
        QCOMPARE(hits->index(4).data(TranscriptHitsModel::TimeTextRole).toString(), u"1:02:05"_s);
        QCOMPARE(hits->rowCount(), 7);

        QVERIFY(!search.playHit(0)); // a heading
        // Row 2 is the 01:05 line of 60-0412, so that message is queued alone.
        QVERIFY(search.playHit(2));
        QTRY_COMPARE(m_rig->currentNumber(), u"60-0412"_s);
        QCOMPARE(m_rig->queueNumbers(), QStringList{u"60-0412"_s});
        QCOMPARE(m_rig->handler->queue().first().album, u"Search"_s);
        // The fake player logs the seek as 65000000, the line's 65000 ms times a thousand; the
        // whole call log is printed on failure.
        QTRY_VERIFY2(m_rig->player->calls().join(u',').contains(u"seek 65000000"_s),
                     qPrintable(m_rig->player->calls().join(u',')));
    }

    void aLookupFinishingAfterThePageIsGoneIsDropped()
    {
        // GoneObject holds the page so the test can destroy it with a lookup pending and then
        // check that nothing reached it.
        GoneObject<MessageSearch> search;
        open(*search);
        search->setQuery(u"faith"_s); // one message matches
        search.destroy(GoneObject<MessageSearch>::Left::AsDestroyed); // its ticket guards it too
        m_rig->flush();
        QVERIFY(search.untouched());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestMessageSearch)
#include "tst_message_search.moc"
