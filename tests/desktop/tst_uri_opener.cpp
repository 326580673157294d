// The desktop's OpenUri over the real catalogue database and the real play
// request chain (a FakeAudioPlayer at the bottom): which addresses name a
// message, and what plays then.
#include "app/catalogue_uri_opener.h"
#include "audio_helpers/play_request.h"
#include "core/catalogue_rig.h"
#include "view/settings/source_selection.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::settle;

class TestUriOpener : public QObject
{
    Q_OBJECT

private slots:
    void sameRecording_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        const QString chinese = u"http://127.0.0.1:9/讲道 1.mp3"_s;
        QTest::newRow("the same text") << u"http://h/a.mp3"_s << u"http://h/a.mp3"_s << true;
        QTest::newRow("percent-encoded as published") << chinese << encodeFullUri(chinese) << true;
        QTest::newRow("a space either way") << u"http://h/a b.mp3"_s << u"http://h/a%20b.mp3"_s << true;
        QTest::newRow("https is another address") << u"http://h/a.mp3"_s << u"https://h/a.mp3"_s << false;
        QTest::newRow("another host") << u"http://h/a.mp3"_s << u"http://g/a.mp3"_s << false;
        QTest::newRow("another file") << u"http://h/a.mp3"_s << u"http://h/b.mp3"_s << false;
        QTest::newRow("a local file") << u"file:///a.mp3"_s << u"file:///a.mp3"_s << false;
        QTest::newRow("nothing") << QString() << QString() << false;
        QTest::newRow("no host") << u"http:///a.mp3"_s << u"http:///a.mp3"_s << false;
    }

    void sameRecording()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(CatalogueUriOpener::sameRecording(a, b), same);
        QCOMPARE(CatalogueUriOpener::sameRecording(b, a), same);
    }

    void playsTheMessageAtTheAddress_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("number");
        QTest::newRow("as the catalogue gives it") << u"http://127.0.0.1:9/47-0101.mp3"_s << u"47-0101"_s;
        QTest::newRow("percent-encoded as published") << encodeFullUri(u"http://127.0.0.1:9/讲道-1.mp3"_s)
                                                      << u"讲道-1"_s;
        QTest::newRow("not in the catalogue") << u"http://127.0.0.1:9/99-9999.mp3"_s << QString();
        QTest::newRow("another server") << u"http://127.0.0.2:9/47-0101.mp3"_s << QString();
        QTest::newRow("a local file") << u"file:///etc/passwd"_s << QString();
        QTest::newRow("not an address") << u"47-0101"_s << QString();
    }

    void playsTheMessageAtTheAddress()
    {
        QFETCH(QString, uri);
        QFETCH(QString, number);
        testing::CatalogueRig rig;
        rig.addMessage(1, u"47-0101"_s, u"First"_s);
        rig.addMessage(2, u"讲道-1"_s, u"Second"_s);
        rig.addMessage(3, u"47-0303"_s, u"Third"_s);
        rig.setSource(u"32ke"_s);
        rig.flush();
        CatalogueUriOpener opener(*rig.catalogue, *rig.settings, *rig.invoke);

        const auto opened = settle(opener.open(uri));
        QVERIFY(opened.ok());
        QCOMPARE(*opened.value, !number.isEmpty());
        if (number.isEmpty()) {
            QVERIFY(!rig.invoke->isRequestPending());
            QCOMPARE(rig.player->calls(), QStringList());
            return;
        }
        // A queue of its own, through the play request of the lists.
        QVERIFY(rig.invoke->isRequestPending());
        QTRY_COMPARE(rig.queueNumbers(), QStringList{number});
        QTRY_VERIFY(rig.handler->playbackState().playing);
        QCOMPARE(rig.page->currentSong()->album, u"All"_s);
        QCOMPARE(rig.page->currentSong()->artist, number + u" Tobiah Arvel Quense"_s);
    }

    // The media session asks the settings store as the screens do: a source
    // chosen on the audio source screen is the artist of the next message
    // the desktop opens.
    void followsTheSourceChosenOnTheScreen()
    {
        testing::CatalogueRig rig;
        rig.addMessage(1, u"47-0101"_s, u"First"_s);
        rig.setSource(u"32k"_s);
        rig.flush();
        CatalogueUriOpener opener(*rig.catalogue, *rig.settings, *rig.invoke);
        SourceSelection screen;
        screen.setSettings(rig.settings.get());
        QTRY_COMPARE(screen.selected(), u"32k"_s);
        screen.choose(u"32ke"_s);
        QTRY_COMPARE(screen.selected(), u"32ke"_s);

        QCOMPARE(settle(opener.open(u"http://127.0.0.1:9/47-0101.mp3"_s)).value, std::optional<bool>(true));
        QTRY_COMPARE(rig.queueNumbers(), QStringList{u"47-0101"_s});
        QTRY_VERIFY(rig.page->currentSong().has_value());
        QCOMPARE(rig.page->currentSong()->artist, u"47-0101 Tobiah Arvel Quense"_s);
    }

    // An address longer than any the catalogue can publish is refused
    // before it is looked at, even when it names a message: here one whose
    // recording address (4,123 characters, beyond what a load keeps) is
    // 36,923 characters percent-encoded.
    void refusesOverlongAddresses_data()
    {
        const QString longNumber(4100, u'讲');
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("opened");
        QTest::newRow("as the catalogue gives it") << u"http://127.0.0.1:9/%1.mp3"_s.arg(longNumber) << true;
        QTest::newRow("percent-encoded beyond the limit") << encodeFullUri(u"http://127.0.0.1:9/%1.mp3"_s.arg(longNumber))
                                                          << false;
        QTest::newRow("a megabyte") << u"http://127.0.0.1:9/"_s + QString(1024 * 1024, u'a') << false;
    }
    void refusesOverlongAddresses()
    {
        QFETCH(QString, uri);
        QFETCH(bool, opened);
        testing::CatalogueRig rig;
        rig.addMessage(1, QString(4100, u'讲'), u"Long"_s);
        rig.setSource(u"32ke"_s);
        rig.flush();
        CatalogueUriOpener opener(*rig.catalogue, *rig.settings, *rig.invoke);
        const auto result = settle(opener.open(uri));
        QVERIFY(result.ok());
        QCOMPARE(*result.value, opened);
        QCOMPARE(rig.invoke->isRequestPending(), opened);
        QVERIFY(!CatalogueUriOpener::sameRecording(uri, uri) || opened);
    }

    // The addresses follow the catalogue: once another one is stored, its
    // messages open and those gone do not. Requests made together, while
    // the first look at the catalogue is on its way, each get their answer.
    void followsTheStoredCatalogue()
    {
        testing::CatalogueRig rig;
        rig.addMessage(1, u"47-0101"_s, u"First"_s);
        rig.addMessage(2, u"47-0202"_s, u"Second"_s);
        rig.setSource(u"32ke"_s);
        rig.flush();
        CatalogueUriOpener opener(*rig.catalogue, *rig.settings, *rig.invoke);
        const QString first = u"http://127.0.0.1:9/47-0101.mp3"_s;
        const QString third = u"http://127.0.0.1:9/47-0303.mp3"_s;
        QCoro::Task<bool> nothing = opener.open(u"http://127.0.0.1:9/nothing.mp3"_s);
        QCoro::Task<bool> second = opener.open(u"http://127.0.0.1:9/47-0202.mp3"_s);
        QCOMPARE(settle(std::move(second)).value, std::optional<bool>(true));
        QCOMPARE(settle(std::move(nothing)).value, std::optional<bool>(false));
        QCOMPARE(settle(opener.open(first)).value, std::optional<bool>(true));
        QCOMPARE(settle(opener.open(third)).value, std::optional<bool>(false));

        const QList<QVariantMap> rows{{{u"id"_s, 3}, {u"number"_s, u"47-0303"_s}, {u"title"_s, u"Third"_s},
                                       {u"year"_s, u"1947"_s}, {u"url"_s, third}}};
        QVERIFY(settle(rig.catalogue->replaceAll(rows)).ok());
        QCOMPARE(settle(opener.open(first)).value, std::optional<bool>(false));
        QCOMPARE(settle(opener.open(third)).value, std::optional<bool>(true));
        QTRY_COMPARE(rig.queueNumbers(), QStringList{u"47-0303"_s});
    }
};

QTEST_GUILESS_MAIN(TestUriOpener)
#include "tst_uri_opener.moc"
