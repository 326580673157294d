// The settings screens' state on a real database file: the audio source
// (against the real content server, and a scripted one for a failing list),
// the transcript settings, and the version check's answers.
#include "catalogue_load/message_load.h"
#include "db_helpers/sql_manager.h"
#include "platform/content_server.h"
#include "store/catalogue_store.h"
#include "store/settings_store.h"
#include "store/user_settings_store.h"
#include "support/raw_sql.h"
#include "support/scripted_http_server.h"
#include "support/settle.h"
#include "transcript/playing_lrc.h"
#include "view/record/listened_transfer.h"
#include "view/settings/audio_book_setting.h"
#include "view/settings/source_selection.h"
#include "view/settings/version_check.h"

#include "ContentServerProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::rawQuery;
using halvane::testing::ScriptedHttpServer;
using halvane::testing::settle;

namespace {

QByteArray json(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

// One message of source `tag`, as a list answer.
QByteArray listOf(const char *tag)
{
    return "[{\"id\":1,\"number\":\"" + QByteArray(tag) + "-1\",\"title\":\"t\",\"year\":\"1950\",\"url\":\"http://h/"
        + QByteArray(tag) + ".mp3\"}]";
}

} // namespace

class TestSettingsScreens : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<CatalogueStore> m_catalogue;

    // A new program start over the same file.
    void reopen()
    {
        m_catalogue.reset();
        m_settings.reset();
        m_sql.reset();
        m_sql = std::make_unique<SqlManager>(m_path);
        m_settings = std::make_unique<SettingsStore>(*m_sql);
        m_catalogue = std::make_unique<CatalogueStore>(*m_sql);
        QVERIFY(settle(m_sql->createDatabase()).ok());
        QVERIFY(settle(m_settings->seedIfMissing()).ok());
    }

    QStringList raw(const QString &sql)
    {
        settle(m_sql->queryCount(u"settings"_s)); // everything issued so far is done
        return rawQuery(m_path, sql);
    }
    QString setting(int id) { return raw(u"SELECT project || '=' || setup FROM settings WHERE id = %1"_s.arg(id)).join(u','); }
    QStringList urls() { return raw(u"SELECT url FROM message ORDER BY id"_s); }

private slots:
    void init()
    {
        m_path = m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + u".db"_s);
        reopen();
    }
    void cleanup()
    {
        m_catalogue.reset();
        m_settings.reset();
        m_sql.reset();
    }

    // --- the audio source -------------------------------------------------

    // Nothing is marked until the stored value is read; then the stored
    // value, whichever it is (one of no row's marks none of them).
    void sourceScreenMarksTheStoredValue_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("fresh installation") << QString();
        QTest::newRow("HD") << u"128k"_s;
        QTest::newRow("English") << u"32ke"_s;
        QTest::newRow("unknown") << u"64k"_s;
    }
    void sourceScreenMarksTheStoredValue()
    {
        QFETCH(QString, stored);
        if (!stored.isNull()) {
            QVERIFY(settle(m_settings->writeSource(stored)).value.value_or(false));
        }
        SourceSelection screen;
        screen.classBegin();
        screen.setSettings(m_settings.get());
        QCOMPARE(screen.selected(), QString());
        screen.componentComplete();
        const QString expected = stored.isNull() ? u"32k"_s : stored;
        QTRY_COMPARE(screen.selected(), expected);
        QCOMPARE(SourceSelection::sources.contains(expected), stored != u"64k"_s);
    }

    // Choosing English stores "32ke", reloads from the real server and the
    // lists' signal goes out; the choice survives a restart; choosing the
    // marked row again does nothing.
    void choosingASourceReloadsTheCatalogue()
    {
        ContentServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        ContentServer client(server.baseUrl());
        MessageLoad load(*m_settings, *m_catalogue, client);
        QVERIFY(settle(load.load()).ok());
        const QStringList chinese = urls();
        QVERIFY(chinese.size() > 100);
        QVERIFY(chinese.first().contains(u"/media/32k/"_s));

        SourceSelection screen;
        screen.setSettings(m_settings.get());
        screen.setCatalogueLoad(&load);
        QTRY_COMPARE(screen.selected(), u"32k"_s);
        QSignalSpy switched(&load, &MessageLoad::catalogueSwitched);
        QSignalSpy failed(&load, &MessageLoad::switchFailed);
        QSignalSpy finished(&load, &MessageLoad::finished);

        screen.choose(u"32ke"_s);
        QTRY_COMPARE(screen.selected(), u"32ke"_s);
        QCOMPARE(setting(1), u"source=32ke"_s);
        QTRY_COMPARE(switched.size(), 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(failed.size(), 0);
        const QStringList english = urls();
        QVERIFY(!english.isEmpty());
        QVERIFY2(english.first().contains(u"/media/32ke/"_s), qPrintable(english.first()));
        QVERIFY(!load.failed());

        // The marked row: no write, no load.
        screen.choose(u"32ke"_s);
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!load.loading());

        reopen();
        SourceSelection again;
        again.setSettings(m_settings.get());
        QTRY_COMPARE(again.selected(), u"32ke"_s);
    }

    // The new source's list fails: the setting names it, the old catalogue
    // stays, and the failure is announced once, also when an earlier choice
    // was overtaken by it. Choosing the old source back reloads without a switch.
    void failedReloadKeepsTheCatalogue()
    {
        ScriptedHttpServer server([](const ScriptedHttpServer::Request &request) {
            const QString operation = request.operation();
            if (operation == u"Message.Messageen.List"_s) {
                return ScriptedHttpServer::Answer{500, "{}"};
            }
            auto answer = ScriptedHttpServer::data(listOf(operation == u"Message.Message128.List"_s ? "128" : "32"));
            answer.delayMs = operation == u"Message.Message128.List"_s ? 400 : 0;
            return answer;
        });
        ContentServer client(server.baseUrl());
        MessageLoad load(*m_settings, *m_catalogue, client);
        QVERIFY(settle(load.load()).ok());
        QCOMPARE(urls(), QStringList{u"http://h/32.mp3"_s});

        SourceSelection screen;
        screen.setSettings(m_settings.get());
        screen.setCatalogueLoad(&load);
        QTRY_COMPARE(screen.selected(), u"32k"_s);
        QSignalSpy switched(&load, &MessageLoad::catalogueSwitched);
        QSignalSpy failed(&load, &MessageLoad::switchFailed);
        QSignalSpy finished(&load, &MessageLoad::finished);

        // HD is slow; English, chosen while HD still loads, fails.
        screen.choose(u"128k"_s);
        QTRY_COMPARE(screen.selected(), u"128k"_s);
        screen.choose(u"32ke"_s);
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(screen.selected(), u"32ke"_s);
        QCOMPARE(setting(1), u"source=32ke"_s);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(switched.size(), 0);
        QVERIFY(load.failed());
        QCOMPARE(urls(), QStringList{u"http://h/32.mp3"_s});

        screen.choose(u"32k"_s);
        QTRY_COMPARE(finished.size(), 3);
        QVERIFY(!load.failed());
        QCOMPARE(switched.size(), 0);
        QCOMPARE(failed.size(), 1);
    }

    // A write that fails leaves the mark where it was and loads nothing.
    void failedWriteChangesNothing()
    {
        ScriptedHttpServer server([](const ScriptedHttpServer::Request &) { return ScriptedHttpServer::data(listOf("32")); });
        ContentServer client(server.baseUrl());
        MessageLoad load(*m_settings, *m_catalogue, client);
        SourceSelection screen;
        screen.setSettings(m_settings.get());
        screen.setCatalogueLoad(&load);
        QTRY_COMPARE(screen.selected(), u"32k"_s);
        raw(u"DROP TABLE settings"_s);
        QSignalSpy finished(&load, &MessageLoad::finished);
        screen.choose(u"128k"_s);
        settle(m_sql->queryCount(u"message"_s));
        QCoreApplication::processEvents();
        QCOMPARE(screen.selected(), u"32k"_s);
        QCOMPARE(finished.size(), 0);
        QVERIFY(server.requests().isEmpty());
    }

    // Back to the marked source while the first choice is being written:
    // the last choice wins. The setting and the mark end on the marked
    // source, and no catalogue of the other one is loaded.
    void quickChoiceBackToTheMarkedSourceWins()
    {
        ScriptedHttpServer server([](const ScriptedHttpServer::Request &) { return ScriptedHttpServer::data(listOf("32")); });
        ContentServer client(server.baseUrl());
        MessageLoad load(*m_settings, *m_catalogue, client);
        SourceSelection screen;
        screen.setSettings(m_settings.get());
        screen.setCatalogueLoad(&load);
        QTRY_COMPARE(screen.selected(), u"32k"_s);
        QSignalSpy finished(&load, &MessageLoad::finished);

        screen.choose(u"128k"_s);
        screen.choose(u"32k"_s);
        QCOMPARE(setting(1), u"source=32k"_s); // both writes done
        QCOMPARE(screen.selected(), u"32k"_s);
        QCOMPARE(finished.size(), 0);
        QVERIFY(!load.loading());

        // Two others in a row: the second is stored, marked and loaded.
        screen.choose(u"128k"_s);
        screen.choose(u"32ke"_s);
        QCOMPARE(setting(1), u"source=32ke"_s);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(screen.selected(), u"32ke"_s);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().constFirst().operation(), u"Message.Messageen.List"_s);
    }

    // One owner: a choice on one screen is at once the mark of another open
    // source screen, which does not read again.
    void aSourceChoiceIsSeenByEveryOpenScreen()
    {
        ScriptedHttpServer server([](const ScriptedHttpServer::Request &) { return ScriptedHttpServer::data(listOf("32")); });
        ContentServer client(server.baseUrl());
        MessageLoad load(*m_settings, *m_catalogue, client);
        SourceSelection chooser;
        SourceSelection other;
        chooser.setSettings(m_settings.get());
        chooser.setCatalogueLoad(&load);
        other.setSettings(m_settings.get());
        QTRY_COMPARE(chooser.selected(), u"32k"_s);
        QTRY_COMPARE(other.selected(), u"32k"_s);
        QSignalSpy otherChanged(&other, &SourceSelection::selectedChanged);
        QSignalSpy finished(&load, &MessageLoad::finished);

        chooser.choose(u"32ke"_s);
        QTRY_COMPARE(chooser.selected(), u"32ke"_s);
        QCOMPARE(other.selected(), u"32ke"_s);
        QCOMPARE(otherChanged.size(), 1);
        QCOMPARE(m_settings->source(), u"32ke"_s);
        // The other screen's marked row is the chosen one now: no second load.
        other.choose(u"32ke"_s);
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!load.loading());
    }

    // --- the transcript settings -------------------------------------------

    void transcriptSettingsStartFromTheStore_data()
    {
        QTest::addColumn<QString>("highlight");
        QTest::addColumn<QString>("align");
        QTest::addColumn<bool>("expectHighlight");
        QTest::addColumn<QString>("expectAlign");
        QTest::newRow("fresh installation") << QString() << QString() << false << u"1.left"_s;
        QTest::newRow("on, centre") << u"open"_s << u"2.center"_s << true << u"2.center"_s;
        QTest::newRow("an unknown alignment marks no cell") << u"close"_s << u"4.justify"_s << false << u"4.justify"_s;
    }
    void transcriptSettingsStartFromTheStore()
    {
        QFETCH(QString, highlight);
        QFETCH(QString, align);
        QFETCH(bool, expectHighlight);
        QFETCH(QString, expectAlign);
        if (!highlight.isNull()) {
            QVERIFY(settle(m_settings->writeHighlight(highlight == u"open"_s)).value.value_or(false));
            QVERIFY(settle(m_settings->writeLyricAlign(align)).value.value_or(false));
        }
        AudioBookSetting screen;
        QSignalSpy loaded(&screen, &AudioBookSetting::loaded);
        screen.setSettings(m_settings.get());
        // Until the values are read: off and left.
        QCOMPARE(screen.highlight(), false);
        QCOMPARE(screen.alignment(), u"1.left"_s);
        QTRY_COMPARE(loaded.size(), 1);
        QCOMPARE(screen.highlight(), expectHighlight);
        QCOMPARE(screen.alignment(), expectAlign);
        QCOMPARE(screen.alignmentOptions().contains(expectAlign), expectAlign != u"4.justify"_s);
        QCOMPARE(AudioBookSetting::optionLabel(u"2.center"_s), u"center"_s);
    }

    // Each change is stored by its fixed id, shown once stored, and read
    // back after a restart.
    void transcriptChangesAreStoredAndKept()
    {
        auto screen = std::make_unique<AudioBookSetting>();
        screen->setSettings(m_settings.get());
        QTRY_COMPARE(setting(8), u"isHighlight=close"_s);

        screen->switchHighlight();
        QCOMPARE(screen->highlight(), false); // shown only once written
        QTRY_COMPARE(screen->highlight(), true);
        QCOMPARE(setting(8), u"isHighlight=open"_s);
        screen->changLyricAlign(u"3.right"_s);
        QTRY_COMPARE(screen->alignment(), u"3.right"_s);
        QCOMPARE(setting(9), u"lyricAlign=3.right"_s);

        screen.reset();
        reopen();
        AudioBookSetting again;
        again.setSettings(m_settings.get());
        QTRY_COMPARE(again.alignment(), u"3.right"_s);
        QTRY_COMPARE(again.highlight(), true);
        again.switchHighlight();
        QTRY_COMPARE(again.highlight(), false);
        QCOMPARE(setting(8), u"isHighlight=close"_s);
    }

    // Quick taps on the highlight all count, each from the state the one
    // before asked for; the screen ends on what is stored.
    void quickHighlightTapsAllCount_data()
    {
        QTest::addColumn<int>("taps");
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }
    void quickHighlightTapsAllCount()
    {
        QFETCH(int, taps);
        AudioBookSetting screen;
        QSignalSpy loaded(&screen, &AudioBookSetting::loaded);
        screen.setSettings(m_settings.get());
        QTRY_COMPARE(loaded.size(), 1);
        QSignalSpy shown(&screen, &AudioBookSetting::highlightChanged);
        for (int tap = 0; tap < taps; ++tap) {
            screen.switchHighlight();
        }
        const bool on = taps % 2 == 1;
        QCOMPARE(setting(8), on ? u"isHighlight=open"_s : u"isHighlight=close"_s); // every write done
        QCOMPARE(screen.highlight(), on);
        // No flicker through the states in between.
        QCOMPARE(shown.size(), on ? 1 : 0);
    }

    // One owner: a change on the settings screen is at once what the open
    // transcript view shows (no load of its own needed) and what another
    // open settings screen shows.
    void aTranscriptChangeIsSeenAtOnceByTheTranscriptView()
    {
        AudioBookSetting screen;
        AudioBookSetting other;
        QSignalSpy loaded(&screen, &AudioBookSetting::loaded);
        QSignalSpy otherLoaded(&other, &AudioBookSetting::loaded);
        screen.setSettings(m_settings.get());
        other.setSettings(m_settings.get());
        PlayingLrc view(m_settings.get(), nullptr);
        QTRY_COMPARE(loaded.size(), 1);
        QTRY_COMPARE(otherLoaded.size(), 1);
        QCOMPARE(view.highlight(), false);
        QCOMPARE(view.alignment(), int(Qt::AlignLeft));
        QSignalSpy viewHighlight(&view, &PlayingLrc::highlightChanged);
        QSignalSpy viewAlignment(&view, &PlayingLrc::alignmentChanged);

        screen.switchHighlight();
        screen.changLyricAlign(u"2.center"_s);
        QTRY_VERIFY(view.highlight());
        QTRY_COMPARE(view.alignment(), int(Qt::AlignHCenter));
        QCOMPARE(viewHighlight.size(), 1);
        QCOMPARE(viewAlignment.size(), 1);
        QVERIFY(other.highlight());
        QCOMPARE(other.alignment(), u"2.center"_s);
        // Back from the other screen: the first one follows.
        other.switchHighlight();
        QTRY_VERIFY(!screen.highlight());
        QVERIFY(!view.highlight());
    }

    // The auto-mark switch of the transfer screen is the store's: another
    // open transfer screen follows a flip at once.
    void anAutoMarkFlipIsSeenByAnotherOpenScreen()
    {
        ListenedTransfer flipping;
        ListenedTransfer other;
        flipping.setSettings(m_settings.get());
        other.setSettings(m_settings.get());
        QTRY_VERIFY(flipping.autoMark());
        QTRY_VERIFY(other.autoMark());
        flipping.switchListenedSetting();
        QTRY_VERIFY(!flipping.autoMark());
        QVERIFY(!other.autoMark());
        QCOMPARE(setting(5), u"noteListen=close"_s);
    }

    void failedTranscriptWriteChangesNothing()
    {
        AudioBookSetting screen;
        screen.setSettings(m_settings.get());
        QTRY_COMPARE(setting(9), u"lyricAlign=1.left"_s);
        raw(u"DROP TABLE settings"_s);
        screen.switchHighlight();
        screen.changLyricAlign(u"2.center"_s);
        settle(m_sql->queryCount(u"message"_s));
        QCoreApplication::processEvents();
        QCOMPARE(screen.highlight(), false);
        QCOMPARE(screen.alignment(), u"1.left"_s);
    }

    // The resume switch: on at first, stored in our own database (the
    // catalogue's ten settings rows stay as they are), shown once stored and
    // kept after a restart.
    void resumeSwitchIsKeptInOurOwnDatabase()
    {
        const QStringList catalogueSettings = raw(u"SELECT id, project, setup FROM settings ORDER BY id"_s);
        auto store = std::make_unique<UserSettingsStore>(*m_sql);
        QVERIFY(settle(store->load()).value.value_or(false));
        AudioBookSetting screen;
        QVERIFY(screen.resume()); // on without a store, and by default
        screen.setUserSettings(store.get());
        QVERIFY(screen.resume());
        QSignalSpy changed(&screen, &AudioBookSetting::resumeChanged);
        screen.switchResume();
        QVERIFY(screen.resume()); // shown only once written
        QTRY_VERIFY(!screen.resume());
        QCOMPARE(changed.count(), 1);
        const QString own = QFileInfo(m_path).dir().filePath(u"halvane.db"_s);
        QCOMPARE(rawQuery(own, u"SELECT key, value FROM user_setting"_s), QStringList{u"resumePlayback|close"_s});
        QCOMPARE(raw(u"SELECT id, project, setup FROM settings ORDER BY id"_s), catalogueSettings);

        store.reset();
        reopen();
        UserSettingsStore again(*m_sql);
        QVERIFY(settle(again.load()).value.value_or(false));
        QVERIFY(!again.resumeEnabled());
        screen.setUserSettings(&again);
        QVERIFY(!screen.resume());
        screen.switchResume();
        QTRY_VERIFY(screen.resume());
        screen.setUserSettings(nullptr);
    }

    // --- the version check --------------------------------------------------

    // Only the text "1.0.0" is up to date; every failure of the request is
    // "Connection Failed".
    void versionAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("notice");
        QTest::newRow("1.0.0") << 200 << json("{'data':'1.0.0'}") << u"YDate"_s;
        QTest::newRow("1.0.1") << 200 << json("{'data':'1.0.1'}") << u"UAvailable"_s;
        QTest::newRow("0.9.0, lower") << 200 << json("{'data':'0.9.0'}") << u"UAvailable"_s;
        QTest::newRow("1.0") << 200 << json("{'data':'1.0'}") << u"UAvailable"_s;
        QTest::newRow("blank around it") << 200 << json("{'data':' 1.0.0'}") << u"UAvailable"_s;
        QTest::newRow("a number") << 200 << json("{'data':1.0}") << u"UAvailable"_s;
        QTest::newRow("null") << 200 << json("{'data':null}") << u"UAvailable"_s;
        QTest::newRow("no data") << 200 << json("{'code':200}") << u"UAvailable"_s;
        QTest::newRow("error status") << 500 << json("{'data':'1.0.0'}") << u"CFailed"_s;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << u"CFailed"_s;
        QTest::newRow("a list") << 200 << json("['1.0.0']") << u"CFailed"_s;
    }
    void versionAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, notice);
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &) { return ScriptedHttpServer::Answer{status, body}; });
        ContentServer client(server.baseUrl());
        Version screen;
        screen.setProperty("contentServer", QVariant::fromValue(&client));
        screen.setProperty("version", u"1.0.0"_s);
        QSignalSpy notices(&screen, &Version::notice);
        screen.checkVersion();
        QVERIFY(screen.checking());
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), notice);
        QVERIFY(!screen.checking());
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().operation(), u"Message.Version.Number"_s);
        // Each tap asks again.
        screen.checkVersion();
        QTRY_COMPARE(notices.size(), 2);
        QCOMPARE(server.requests().size(), 2);
    }

    // The version check has the content server's limits: a server that
    // never answers, or answers beyond the answers' limit, fails the check.
    void versionCheckLimits_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<int>("bodyBytes");
        QTest::newRow("never answers") << 600000 << false << 10;
        QTest::newRow("answers too much") << 0 << false << 256 * 1024;
        QTest::newRow("answers without end") << 0 << true << 1024;
    }
    void versionCheckLimits()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, endless);
        QFETCH(int, bodyBytes);
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &) {
            auto answer = ScriptedHttpServer::data('"' + QByteArray("9").repeated(bodyBytes) + '"');
            answer.delayMs = delayMs;
            answer.endless = endless;
            return answer;
        });
        ContentServer client(server.baseUrl());
        client.setLimits({std::chrono::milliseconds(300), 4096});
        Version screen;
        screen.setProperty("contentServer", QVariant::fromValue(&client));
        screen.setProperty("version", u"1.0.0"_s);
        QSignalSpy notices(&screen, &Version::notice);
        screen.checkVersion();
        QVERIFY(screen.checking());
        QTRY_VERIFY_WITH_TIMEOUT(notices.size() == 1, 10000);
        QCOMPARE(notices.constFirst().constFirst().toString(), u"CFailed"_s);
        QVERIFY(!screen.checking());
    }

    // The real server, and no server at all.
    void versionAgainstTheRealServer()
    {
        ContentServerProcess::Options options;
        options.versionAnswer = u"1.0.1"_s;
        ContentServerProcess server(options);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        ContentServer client(server.baseUrl());
        Version screen;
        screen.setProperty("contentServer", QVariant::fromValue(&client));
        screen.setProperty("version", u"1.0.1"_s);
        QSignalSpy notices(&screen, &Version::notice);
        screen.checkVersion();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"YDate"_s);

        QCOMPARE(server.stop(), 0);
        screen.checkVersion();
        QTRY_COMPARE(notices.size(), 2);
        QCOMPARE(notices.last().first().toString(), u"CFailed"_s);
    }

    // A screen closed before the answer shows nothing and leaves nothing behind.
    void closedVersionScreenShowsNothing()
    {
        ScriptedHttpServer server([](const ScriptedHttpServer::Request &) {
            auto answer = ScriptedHttpServer::data(json("'1.0.0'"));
            answer.delayMs = 200;
            return answer;
        });
        ContentServer client(server.baseUrl());
        int shown = 0;
        auto closing = std::make_unique<Version>();
        closing->setProperty("contentServer", QVariant::fromValue(&client));
        connect(closing.get(), &Version::notice, this, [&shown] { ++shown; });
        closing->checkVersion();
        QTRY_COMPARE(server.requests().size(), 1);
        closing.reset();
        // A second check sent after it; once it is answered, so is the first.
        Version later;
        later.setProperty("contentServer", QVariant::fromValue(&client));
        QSignalSpy laterNotices(&later, &Version::notice);
        later.checkVersion();
        QTRY_COMPARE(laterNotices.size(), 1);
        QCOMPARE(shown, 0);
    }
};

QTEST_GUILESS_MAIN(TestSettingsScreens)
#include "tst_settings_screens.moc"
