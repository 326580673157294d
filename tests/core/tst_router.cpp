// The route table, matching locations against it with their parameters, the
// escaping of parameter texts, and the navigation stack.
#include "route/navigator.h"
#include "route/router.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;

// Qt Test class for the route table, location matching, parameter escaping and Navigator; each
// `_data` slot fills rows that QFETCH reads in the slot of the same name without the suffix.
class TestRouter : public QObject
{
    Q_OBJECT

private slots:
    // Checks router::routes() in full order, so a route added, removed or moved anywhere shifts
    // every later index and fails the loop; paths and names must be edited in step with the table.
    void tableInOrder()
    {
        const QStringList paths{u"/"_s, u"/player"_s, u"/year/:yearId"_s, u"/MyCollect"_s,
                                u"/PlayListAdd/:num"_s, u"/PlayList"_s, u"/PlaylistDetail/:name"_s,
                                u"/listenedTransfer"_s, u"/listened"_s, u"/appSetting"_s,
                                u"/themeModeSetting"_s, u"/languageSetting"_s, u"/version"_s,
                                u"/sourceSelection"_s, u"/aboutApp"_s, u"/audiobook"_s,
                                u"/downloads"_s, u"/noYear"_s, u"/upNext"_s, u"/shortcuts"_s};
        // Names line up with paths by index; the routes "/" and "/player" have null names,
        // compared against QString().
        const QStringList names{QString(), QString(), u"year"_s, u"MyCollect"_s, u"PlayListAdd"_s,
                                u"PlayList"_s, u"PlaylistDetail"_s, u"listenedTransfer"_s, u"listened"_s,
                                u"appSetting"_s, u"themeModeSetting"_s, u"languageSetting"_s, u"version"_s,
                                u"sourceSelection"_s, u"aboutApp"_s, u"audiobook"_s,
                                u"downloads"_s, u"noYear"_s, u"upNext"_s, u"shortcuts"_s};
        const QList<Route> &table = router::routes();
        QCOMPARE(table.size(), paths.size());
        for (qsizetype i = 0; i < table.size(); ++i) {
            QCOMPARE(table.at(i).path, paths.at(i));
            QCOMPARE(table.at(i).name, names.at(i));
        }
        // Indices 2, 4 and 6 are the only paths with a ':' segment; each expected parameter list
        // is the text after the colon, e.g. "/year/:yearId" gives ["yearId"].
        QCOMPARE(table.at(2).parameters, QStringList{u"yearId"_s});
        QCOMPARE(table.at(4).parameters, QStringList{u"num"_s});
        QCOMPARE(table.at(6).parameters, QStringList{u"name"_s});
    }

    // Each row pairs a location with the route pattern it must match and the decoded parameters;
    // values are compared as strings in a QVariantMap, so "1963" stays text.
    void matching_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariantMap>("parameters");
        QTest::newRow("home") << u"/"_s << u"/"_s << QVariantMap();
        QTest::newRow("player") << u"/player"_s << u"/player"_s << QVariantMap();
        QTest::newRow("version") << u"/version"_s << u"/version"_s << QVariantMap();
        QTest::newRow("audiobook") << u"/audiobook"_s << u"/audiobook"_s << QVariantMap();
        QTest::newRow("year") << u"/year/1963"_s << u"/year/:yearId"_s << QVariantMap{{u"yearId"_s, u"1963"_s}};
        QTest::newRow("message number") << u"/PlayListAdd/63-0318"_s << u"/PlayListAdd/:num"_s
                                        << QVariantMap{{u"num"_s, u"63-0318"_s}};
        QTest::newRow("playlist") << u"/PlaylistDetail/Sunday"_s << u"/PlaylistDetail/:name"_s
                                  << QVariantMap{{u"name"_s, u"Sunday"_s}};
        // Standard percent escapes %2F, %3F, %23 and %25 decode to '/', '?', '#' and '%', giving
        // the name "a/b?c#d%e".
        QTest::newRow("escaped name") << u"/PlaylistDetail/a%2Fb%3Fc%23d%25e"_s << u"/PlaylistDetail/:name"_s
                                      << QVariantMap{{u"name"_s, u"a/b?c#d%e"_s}};
        // The query after '?' plays no part in matching, so "/listened?x=1" matches "/listened"
        // with no parameters.
        QTest::newRow("query ignored") << u"/listened?x=1"_s << u"/listened"_s << QVariantMap();
    }

    void matching()
    {
        QFETCH(QString, location);
        QFETCH(QString, path);
        QFETCH(QVariantMap, parameters);
        // An empty result from router::match means no route matched, which
        // unknownLocationsMatchNothing relies on.
        const auto found = router::match(location);
        QVERIFY(found);
        QCOMPARE(found->route.path, path);
        QCOMPARE(found->parameters, parameters);
    }

    // Matching is exact: case-sensitive, absolute paths only, one segment per parameter; "/year/"
    // fails because the parameter segment is empty.
    void unknownLocationsMatchNothing_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("unknown path") << u"/nowhere"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("relative") << u"version"_s;
        QTest::newRow("case differs") << u"/Version"_s;
        QTest::newRow("missing parameter") << u"/year/"_s;
        QTest::newRow("extra segment") << u"/year/1963/x"_s;
        // A raw '/' inside a name splits it into two segments, so such names must come from
        // router::location, which escapes them, as the round-trip test checks.
        QTest::newRow("unescaped slash in a name") << u"/PlaylistDetail/a/b"_s;
        QTest::newRow("trailing slash") << u"/version/"_s;
    }

    void unknownLocationsMatchNothing()
    {
        QFETCH(QString, location);
        QVERIFY(!router::match(location));
    }

    // Rows give a route pattern, its single parameter and a text that must survive
    // router::location followed by router::match unchanged.
    void parameterTextsRoundTrip_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QString>("text");
        QTest::newRow("reserved characters") << u"/PlaylistDetail/:name"_s << u"name"_s << u"a/b?c#d%e"_s;
        QTest::newRow("chinese name") << u"/PlaylistDetail/:name"_s << u"name"_s << u"主日 聚会/晚上"_s;
        QTest::newRow("plain year") << u"/year/:yearId"_s << u"yearId"_s << u"1963"_s;
        // "%2F%%" already looks escaped but must come back literally, so location has to escape
        // '%' itself and not pass existing escapes through.
        QTest::newRow("percent signs") << u"/PlayListAdd/:num"_s << u"num"_s << u"%2F%%"_s;
    }

    void parameterTextsRoundTrip()
    {
        QFETCH(QString, path);
        QFETCH(QString, parameter);
        QFETCH(QString, text);
        const QString location = router::location(path, {{parameter, text}});
        // One segment after the fixed part, free of the characters that end or split a path.
        const QString fixed = path.left(path.indexOf(u':'));
        QVERIFY(location.startsWith(fixed));
        const QString segment = location.mid(fixed.size());
        for (const QChar c : {u'/', u'?', u'#'}) {
            QVERIFY2(!segment.contains(c), qPrintable(location));
        }
        const auto found = router::match(location);
        QVERIFY2(found, qPrintable(location));
        QCOMPARE(found->route.path, path);
        // Comparing the decoded parameter with the original text covers non-ASCII letters and
        // spaces as well as reserved characters.
        QCOMPARE(found->parameters.value(parameter).toString(), text);
    }

    // Navigator starts with home as its one entry; pop there returns false and emits no popped
    // signal.
    void navigatorStack()
    {
        Navigator navigator;
        QSignalSpy pushed(&navigator, &Navigator::pushed);
        QSignalSpy popped(&navigator, &Navigator::popped);
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.currentPath(), u"/"_s);
        // The home page is the bottom and stays.
        QVERIFY(!navigator.pop());
        QCOMPARE(popped.count(), 0);

        const QString name = u"a/b?c#d%e"_s;
        // The pushed signal carries a map whose "path" is the route pattern, not the location, and
        // whose "found" says whether a route matched.
        navigator.push(navigator.location(u"/PlaylistDetail/:name"_s, {{u"name"_s, name}}));
        QCOMPARE(navigator.depth(), 2);
        QCOMPARE(navigator.currentName(), u"PlaylistDetail"_s);
        QCOMPARE(navigator.currentParams().value(u"name"_s).toString(), name);
        QCOMPARE(pushed.count(), 1);
        const QVariantMap entry = pushed.first().first().toMap();
        QCOMPARE(entry.value(u"path"_s).toString(), u"/PlaylistDetail/:name"_s);
        QCOMPARE(entry.value(u"found"_s).toBool(), true);

        navigator.push(u"/version"_s);
        QCOMPARE(navigator.currentName(), u"version"_s);
        // An unknown location is still stacked, with currentFound false and its raw text kept as
        // currentLocation, taking depth from 3 to 4.
        navigator.push(u"/no/such/place"_s);
        QCOMPARE(navigator.depth(), 4);
        QVERIFY(!navigator.currentFound());
        QCOMPARE(navigator.currentLocation(), u"/no/such/place"_s);

        // Three pops return from depth 4 to home, each returning true and emitting popped once.
        QVERIFY(navigator.pop());
        QVERIFY(navigator.pop());
        QCOMPARE(navigator.currentName(), u"PlaylistDetail"_s);
        QVERIFY(navigator.pop());
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(popped.count(), 3);
    }

    // The wide window shows the full player beside the lists: "/player" is
    // not stacked there, and one the narrow window left open closes when
    // the window widens or when a pop uncovers it; every other screen stays.
    void navigatorDocksPlayer()
    {
        Navigator navigator;
        QSignalSpy pushed(&navigator, &Navigator::pushed);
        QSignalSpy popped(&navigator, &Navigator::popped);

        // Narrow: the player is a screen of its own.
        navigator.push(u"/year/1963"_s);
        navigator.push(u"/player"_s);
        navigator.push(u"/player"_s);
        // Undocked, each "/player" push stacks a screen: home, year, player, player gives depth 4.
        QCOMPARE(navigator.depth(), 4);

        // Widening closes the players on top, down to the list.
        navigator.setPlayerDocked(true);
        // Docking pops both player screens on top, 4 to 2, emitting popped twice.
        QCOMPARE(navigator.depth(), 2);
        QCOMPARE(navigator.currentPath(), u"/year/:yearId"_s);
        QCOMPARE(popped.count(), 2);
        // The docked player, made after this, starts from the screen it replaces.
        QCOMPARE(navigator.takeDockedPlayerLocation(), u"/player"_s);
        QCOMPARE(navigator.takeDockedPlayerLocation(), QString());

        // Choosing a row opens nothing over the list; the docked player is
        // told what was asked of it.
        pushed.clear();
        QSignalSpy shown(&navigator, &Navigator::dockedPlayerShown);
        // Docked, player pushes change neither depth nor pushed; each emits dockedPlayerShown with
        // the full location including its query, which becomes the next takeDockedPlayerLocation
        // value.
        navigator.push(u"/player"_s);
        navigator.push(u"/player?tab=audiobook"_s);
        QCOMPARE(navigator.depth(), 2);
        QCOMPARE(pushed.count(), 0);
        QCOMPARE(shown.count(), 2);
        QCOMPARE(shown.at(1).at(0).toString(), u"/player?tab=audiobook"_s);
        QCOMPARE(navigator.takeDockedPlayerLocation(), u"/player?tab=audiobook"_s);
        navigator.push(u"/upNext"_s);
        QCOMPARE(navigator.depth(), 3);
        QVERIFY(navigator.pop());
        QCOMPARE(navigator.currentPath(), u"/year/:yearId"_s);

        // Narrow again: the player opens as a screen; screens opened from it
        // stay when the window widens, and going back from them passes the
        // player by.
        navigator.setPlayerDocked(false);
        navigator.push(u"/player"_s);
        navigator.push(u"/upNext"_s);
        // Depth 4 is home, year, player and upNext.
        QCOMPARE(navigator.depth(), 4);
        popped.clear();
        navigator.setPlayerDocked(true);
        // Docking closes only players on top of the stack, so with upNext on top nothing pops.
        QCOMPARE(navigator.depth(), 4);
        QCOMPARE(popped.count(), 0);
        // One pop removes upNext and also the player it uncovers, 4 to 2, emitting popped twice.
        QVERIFY(navigator.pop());
        QCOMPARE(navigator.depth(), 2);
        QCOMPARE(navigator.currentPath(), u"/year/:yearId"_s);
        QCOMPARE(popped.count(), 2);
        QVERIFY(navigator.pop());
        // Back at home the pop returns false, leaving depth 1.
        QVERIFY(!navigator.pop());
        QCOMPARE(navigator.depth(), 1);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication; the moc include is required because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
