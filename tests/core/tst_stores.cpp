// The settings and catalogue stores on a real database file: each key's
// reading rule, each write's form, and that reads issued after writes (not
// waited for) see them, because everything runs in issue order.
#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"
#include "store/catalogue_store.h"
#include "store/library_store.h"
#include "store/settings_store.h"
#include "support/raw_sql.h"
#include "support/settle.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::rawQuery;
using halvane::testing::settle;

// Each test gets a new database file, and both stores are built over the one SqlManager. cleanup
// destroys the stores before the manager they were given, in reverse order of creation.
class TestStores : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<CatalogueStore> m_catalogue;

    QStringList settingsRows()
    {
        QStringList rows;
        const auto outcome = settle(m_sql->queryListColumns(u"settings"_s, {u"id"_s, u"project"_s, u"setup"_s}));
        for (const Row &row : outcome.value.value_or(Rows{})) {
            rows.append(u"%1 %2 %3"_s.arg(row[u"id"_s].toString(), row[u"project"_s].toString(), row[u"setup"_s].toString()));
        }
        return rows;
    }

    // The insert is not waited for. Reads issued later still see it, because statements run in
    // issue order. Without an id the row takes the next one.
    void addRow(const QString &project, const QString &setup)
    {
        m_sql->insertByMap(u"settings"_s, {{u"project"_s, project}, {u"setup"_s, setup}});
    }

    // The title is derived as "Title <id>" and the url is always "u". The default null address
    // gives a message without a place.
    void addMessage(int id, const QString &number, const QString &year, const QVariant &address = QVariant())
    {
        m_sql->insertByMap(u"message"_s, {{u"id"_s, id}, {u"number"_s, number}, {u"title"_s, u"Title %1"_s.arg(id)},
                                          {u"year"_s, year}, {u"address"_s, address}, {u"url"_s, u"u"_s}});
    }

    static QStringList numbers(const QList<Message> &messages)
    {
        QStringList out;
        for (const Message &message : messages) {
            out.append(message.number);
        }
        return out;
    }

private slots:
    void init()
    {
        // A fresh UUID name keeps each test's file separate inside the shared directory, so no
        // test sees another's rows.
        m_sql = std::make_unique<SqlManager>(m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + u".db"_s));
        m_settings = std::make_unique<SettingsStore>(*m_sql);
        m_catalogue = std::make_unique<CatalogueStore>(*m_sql);
    }
    void cleanup()
    {
        m_catalogue.reset();
        m_settings.reset();
        m_sql.reset();
    }

    // --- settings ----------------------------------------------------------------

    void seedingOnlyAnUnseededTable()
    {
        // Seeding an empty table writes ten rows, with "source" first and "themeColor" last.
        QVERIFY(settle(m_settings->seedIfMissing()).ok());
        const QStringList seeded = settingsRows();
        QCOMPARE(seeded.size(), 10);
        QCOMPARE(seeded.first(), u"1 source 32k"_s);
        QCOMPARE(seeded.last(), u"10 themeColor lightColorScheme"_s);
        // value_or(false) makes a failed write count the same as a refused one.
        QVERIFY(settle(m_settings->writeLanguage(u"en"_s)).value.value_or(false));
        // Once the table has rows, seeding changes nothing: the written "en" stays and no rows are
        // added.
        QVERIFY(settle(m_settings->seedIfMissing()).ok());
        QStringList changed = seeded;
        changed[2] = u"3 language en"_s;
        QCOMPARE(settingsRows(), changed);
    }

    // Each row gives one key, the values stored for it in insert order, and what reading gives.
    // source falls back to "32k", otherwise it and the other text keys take the last row, and
    // "(none)" marks no value. noteListen and isHighlight are true if any row is "open", in either
    // order. listenTransferDate reads "000" and non-numbers as 0.
    void readingRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("expected");
        QTest::newRow("source none") << settings::source << QStringList{} << u"32k"_s;
        QTest::newRow("source last row") << settings::source << QStringList{u"128k"_s, u"32ke"_s} << u"32ke"_s;
        QTest::newRow("themeMode none") << settings::themeMode << QStringList{} << u"(none)"_s;
        QTest::newRow("themeMode last") << settings::themeMode << QStringList{u"dark"_s, u"light"_s} << u"light"_s;
        QTest::newRow("language none") << settings::language << QStringList{} << u"(none)"_s;
        QTest::newRow("language") << settings::language << QStringList{u"en"_s} << u"en"_s;
        QTest::newRow("noteListen none") << settings::noteListen << QStringList{} << u"false"_s;
        QTest::newRow("noteListen any open") << settings::noteListen << QStringList{u"open"_s, u"close"_s} << u"true"_s;
        QTest::newRow("noteListen close") << settings::noteListen << QStringList{u"close"_s} << u"false"_s;
        QTest::newRow("listenTransfer none") << settings::listenTransfer << QStringList{} << u"(none)"_s;
        QTest::newRow("listenTransfer") << settings::listenTransfer << QStringList{u"nothing"_s} << u"nothing"_s;
        QTest::newRow("listenTransferDate seed") << settings::listenTransferDate << QStringList{u"000"_s} << u"0"_s;
        QTest::newRow("listenTransferDate") << settings::listenTransferDate << QStringList{u"1700000000000"_s}
                                            << u"1700000000000"_s;
        QTest::newRow("listenTransferDate not a number") << settings::listenTransferDate << QStringList{u"x"_s} << u"0"_s;
        QTest::newRow("isHighlight any open") << settings::isHighlight << QStringList{u"close"_s, u"open"_s} << u"true"_s;
        QTest::newRow("isHighlight none") << settings::isHighlight << QStringList{} << u"false"_s;
    }

    // The rows are added without waiting, and the read issued after them still sees them. For the
    // keys the store also holds, its current value must match what the read returned.
    void readingRules()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, rows);
        QFETCH(QString, expected);
        for (const QString &row : rows) {
            addRow(key, row);
        }
        // These helpers map an absent text to "(none)" and a flag to "true" or "false", so every
        // key compares as a string.
        auto text = [](const std::optional<QString> &value) { return value ? *value : u"(none)"_s; };
        auto flag = [](bool on) { return on ? u"true"_s : u"false"_s; };
        QString got;
        if (key == settings::source) {
            got = *settle(m_settings->readSource()).value;
            QCOMPARE(m_settings->source(), got);
        } else if (key == settings::themeMode) {
            got = text(*settle(m_settings->readThemeMode()).value);
        } else if (key == settings::language) {
            got = text(*settle(m_settings->readLanguage()).value);
        } else if (key == settings::noteListen) {
            got = flag(*settle(m_settings->readNoteListen()).value);
            QCOMPARE(flag(m_settings->noteListen()), got);
        } else if (key == settings::listenTransfer) {
            got = text(*settle(m_settings->readListenTransfer()).value);
        } else if (key == settings::listenTransferDate) {
            got = QString::number(*settle(m_settings->readListenTransferDate()).value);
            QCOMPARE(QString::number(m_settings->listenTransferDate()), got);
        } else {
            const SettingsStore::Transcript transcript = *settle(m_settings->readTranscript()).value;
            got = flag(transcript.highlight);
            QCOMPARE(m_settings->highlight(), transcript.highlight);
        }
        QCOMPARE(got, expected);
    }

    // The stored form is kept as stored; the transcript is laid out on the
    // side it names, and on the right for anything else.
    void storedAlignmentLaysOutTheTranscript_data()
    {
        // A row's text is stored as given. alignment() picks the side it names, and anything else,
        // including no row, lays out on the right.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("alignment");
        QTest::newRow("none") << QStringList{} << int(Qt::AlignRight);
        QTest::newRow("left") << QStringList{u"1.left"_s} << int(Qt::AlignLeft);
        QTest::newRow("center") << QStringList{u"2.center"_s} << int(Qt::AlignHCenter);
        QTest::newRow("right") << QStringList{u"3.right"_s} << int(Qt::AlignRight);
        // "4.justify" names none of the three sides, so it falls back to the right, the same as
        // having no row.
        QTest::newRow("other") << QStringList{u"4.justify"_s} << int(Qt::AlignRight);
    }
    void storedAlignmentLaysOutTheTranscript()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, alignment);
        for (const QString &row : rows) {
            addRow(settings::lyricAlign, row);
        }
        const SettingsStore::Transcript transcript = *settle(m_settings->readTranscript()).value;
        // The stored text comes back unchanged from the last row, or as a null QString when there
        // is none.
        QCOMPARE(transcript.lyricAlign, rows.isEmpty() ? QString() : rows.constLast());
        QCOMPARE(transcript.alignment(), alignment);
        QCOMPARE(m_settings->lyricAlign(), transcript.lyricAlign);
        QCOMPARE(m_settings->transcriptAlignment(), alignment);
    }

    // After seeding, by-id writes rewrite their seeded rows in place, while by-key writes update
    // every row carrying the key.
    void writesTakeTheirKeysForm()
    {
        settle(m_settings->seedIfMissing());
        // By id: the row keeps its id and is replaced whole.
        QVERIFY(*settle(m_settings->writeSource(u"128k"_s)).value);
        QVERIFY(*settle(m_settings->writeThemeMode(u"dark"_s)).value);
        QVERIFY(*settle(m_settings->writeNoteListen(false)).value);
        QVERIFY(*settle(m_settings->writeHighlight(true)).value);
        QVERIFY(*settle(m_settings->writeLyricAlign(u"3.right"_s)).value);
        // By key: every row of the key.
        addRow(settings::listenTransfer, u"stray"_s);
        // The stray row gets id 11, after the ten seeded rows. The by-key write changes both row 6
        // and row 11 to the new code.
        QVERIFY(*settle(m_settings->writeListenTransfer(u"ABC234"_s)).value);
        // The date is stored as its decimal text in row 7. The language is not written, so row 3
        // keeps "zh".
        QVERIFY(*settle(m_settings->writeListenTransferDate(1700000000123)).value);
        QCOMPARE(settingsRows(), (QStringList{
                                     u"1 source 128k"_s, u"2 themeMode dark"_s, u"3 language zh"_s,
                                     u"4 fontSetting local"_s, u"5 noteListen close"_s, u"6 listenTransfer ABC234"_s,
                                     u"7 listenTransferDate 1700000000123"_s, u"8 isHighlight open"_s,
                                     u"9 lyricAlign 3.right"_s, u"10 themeColor lightColorScheme"_s,
                                     u"11 listenTransfer ABC234"_s,
                                 }));
        QCOMPARE(m_settings->source(), u"128k"_s);
        QCOMPARE(m_settings->themeMode(), u"dark"_s);
        // writeNoteListen(false) was stored as "close" and writeHighlight(true) as "open". The
        // getters read them back as flags.
        QVERIFY(!m_settings->noteListen());
        QVERIFY(m_settings->highlight());
        QCOMPARE(m_settings->transcriptAlignment(), int(Qt::AlignRight));
        QCOMPARE(m_settings->listenTransfer(), u"ABC234"_s);
        QCOMPARE(m_settings->listenTransferDate(), 1700000000123);
    }

    void writesNobodyWaitsForComeBeforeLaterReads()
    {
        // Neither the seeding's inserts nor the writes are waited for (only
        // the seeding's check, as start-up does).
        QVERIFY(settle(m_settings->seedIfMissing()).ok());
        QSignalSpy sourceChanged(m_settings.get(), &SettingsStore::sourceChanged);
        // The returned tasks are dropped. The writes still take place, as the reads issued after
        // them show.
        m_settings->writeSource(u"32ke"_s);
        m_settings->writeHighlight(true);
        m_settings->writeLyricAlign(u"2.center"_s);
        QCOMPARE(*settle(m_settings->readSource()).value, u"32ke"_s);
        const SettingsStore::Transcript transcript = *settle(m_settings->readTranscript()).value;
        QVERIFY(transcript.highlight);
        QCOMPARE(transcript.alignment(), int(Qt::AlignHCenter));
        // One sourceChanged for one source write. The highlight and alignment writes do not count
        // here.
        QCOMPARE(sourceChanged.size(), 1);
        // By-id writes replace rows rather than adding them, so the count stays at ten.
        QCOMPARE(settingsRows().size(), 10);
    }

    // A failed write yields false, is said in one line, and the value in
    // force stays; the theme mode and the language, shown at the request,
    // keep what they show.
    void aFailedWriteIsReportedAndChangesNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("after");
        // "after" is what text(key) gives once the write has failed: the value in force on an
        // unreadable file. That is "32k" for source, on for noteListen, off for isHighlight and an
        // empty text for lyricAlign.
        QTest::newRow("source") << settings::source << u"128k"_s << u"32k"_s;
        QTest::newRow("noteListen") << settings::noteListen << settings::off << settings::on;
        QTest::newRow("listenTransfer") << settings::listenTransfer << u"CODE2345"_s << u"nothing"_s;
        QTest::newRow("isHighlight") << settings::isHighlight << settings::on << settings::off;
        QTest::newRow("lyricAlign") << settings::lyricAlign << u"3.right"_s << QString();
        // The theme mode and the language show the asked value at once, and they still show it
        // after the write fails.
        QTest::newRow("themeMode, shown at once") << settings::themeMode << u"dark"_s << u"dark"_s;
        QTest::newRow("language, shown at once") << settings::language << u"en"_s << u"en"_s;
    }
    void aFailedWriteIsReportedAndChangesNothing()
    {
        QFETCH(QString, key);
        QFETCH(QString, asked);
        QFETCH(QString, after);
        // 4096 bytes of 'x' are not a SQLite database, so statements on this file fail.
        const QString path = m_dir.filePath(u"broken.db"_s);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        SqlManager broken(path);
        SettingsStore settings(broken);
        QSignalSpy sourceChanged(&settings, &SettingsStore::sourceChanged);
        // The warning must begin "storing the setting <key> failed: ". If it is not printed, QTest
        // fails the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^storing the setting %1 failed: "_s.arg(key)));
        // The nested conditional picks the write for the row's key. The on/off texts become bools
        // for the two switch keys.
        QCoro::Task<bool> write = key == settings::source ? settings.writeSource(asked)
            : key == settings::noteListen                 ? settings.writeNoteListen(asked == settings::on)
            : key == settings::listenTransfer             ? settings.writeListenTransfer(asked)
            : key == settings::isHighlight                ? settings.writeHighlight(asked == settings::on)
            : key == settings::lyricAlign                 ? settings.writeLyricAlign(asked)
            : key == settings::themeMode                  ? settings.writeThemeMode(asked)
                                                          : settings.writeLanguage(asked);
        // A failed write still completes: its outcome holds false rather than having no value.
        QCOMPARE(settle(std::move(write)).value, std::optional<bool>(false));
        QCOMPARE(settings.text(key), after);
        // The key stops counting as being written once the failed write ends.
        QVERIFY(!settings.writing(key));
        QCOMPARE(sourceChanged.size(), 0);
        // Shows that reads fail on this file as well, so the write really did meet an unusable
        // database.
        QVERIFY(!settle(settings.readSource()).ok());
    }

    // Quick requests for one key: the value is published once, when the last
    // write is done, and it is the last one asked for.
    void quickWritesPublishTheLastOnce()
    {
        QVERIFY(settle(m_settings->seedIfMissing()).ok());
        QSignalSpy sourceChanged(m_settings.get(), &SettingsStore::sourceChanged);
        QSignalSpy highlightChanged(m_settings.get(), &SettingsStore::highlightChanged);
        // Four writes, none waited for, interleaving two keys. Each key keeps only its last
        // request.
        m_settings->writeSource(u"128k"_s);
        m_settings->writeHighlight(true);
        m_settings->writeSource(u"32ke"_s);
        m_settings->writeHighlight(false);
        // While its writes are pending, a key reports writing, and requested gives the last value
        // asked for it.
        QVERIFY(m_settings->writing(settings::source));
        QCOMPARE(m_settings->requested(settings::source), u"32ke"_s);
        QCOMPARE(m_settings->requested(settings::isHighlight), settings::off);
        QCOMPARE(m_settings->source(), u"32k"_s); // not yet stored
        // A fifth source write, this time waited for. Three source writes produce exactly one
        // publication, carrying this last value "128k".
        QVERIFY(settle(m_settings->writeSource(u"128k"_s)).value.value_or(false));
        QCOMPARE(m_settings->source(), u"128k"_s);
        QCOMPARE(sourceChanged.size(), 1);
        QVERIFY(!m_settings->writing(settings::source));
        QCOMPARE(m_settings->requested(settings::source), u"128k"_s);
        // Back to what was in force: no change went out at all.
        QVERIFY(!m_settings->highlight());
        QCOMPARE(highlightChanged.size(), 0);
        // Index 7 is row id 8. Highlight went true and then false, so the stored row is still
        // "close".
        QCOMPARE(settingsRows().at(7), u"8 isHighlight close"_s);
    }

    // A read issued before a write answers with the rows as they were: the
    // write decides, and the value does not turn back.
    void aReadOverlappingAWriteDoesNotUndoIt()
    {
        QVERIFY(settle(m_settings->seedIfMissing()).ok());
        QSignalSpy themeChanged(m_settings.get(), &SettingsStore::themeModeChanged);
        QSignalSpy highlightChanged(m_settings.get(), &SettingsStore::highlightChanged);
        // Both reads are issued before the writes, so they run first and answer with the seeded
        // values.
        auto themeRead = m_settings->readThemeMode();
        auto transcriptRead = m_settings->readTranscript();
        m_settings->writeThemeMode(u"dark"_s);
        m_settings->writeHighlight(true);
        // The theme mode shows the asked value at once, before it is stored.
        QCOMPARE(m_settings->themeMode(), u"dark"_s); // at once
        // The earlier read answers "system", but it does not turn the shown "dark" back.
        QCOMPARE(*settle(std::move(themeRead)).value, u"system"_s);
        QVERIFY(!settle(std::move(transcriptRead)).value->highlight);
        QCOMPARE(m_settings->themeMode(), u"dark"_s);
        // The highlight is published only once its write is done, so the check has to wait for it.
        QTRY_VERIFY(m_settings->highlight());
        QCOMPARE(themeChanged.size(), 1);
        QCOMPARE(highlightChanged.size(), 1);
    }

    // --- catalogue ---------------------------------------------------------------

    void catalogueReads()
    {
        // Ids 1 to 4 ascend together with number and year. Messages 1, 3 and 4 have a place and
        // message 2 has none.
        addMessage(1, u"47-0101"_s, u"1947"_s, u"Here"_s);
        addMessage(2, u"47-0202"_s, u"1947"_s);
        addMessage(3, u"48-0303"_s, u"1948"_s, u"There"_s);
        addMessage(4, u"48-0404"_s, u"1948"_s, u"Here"_s);
        // Two messages are marked listened, in the order 3 then 1.
        m_sql->insertByMap(u"listened"_s, {{u"number"_s, u"48-0303"_s}});
        m_sql->insertByMap(u"listened"_s, {{u"number"_s, u"47-0101"_s}});

        // all() returns the messages newest first by default, the reverse of "ASC".
        QCOMPARE(numbers(*settle(m_catalogue->all()).value), (QStringList{u"48-0404"_s, u"48-0303"_s, u"47-0202"_s, u"47-0101"_s}));
        QCOMPARE(numbers(*settle(m_catalogue->all(u"ASC"_s)).value), (QStringList{u"47-0101"_s, u"47-0202"_s, u"48-0303"_s, u"48-0404"_s}));
        // Listened messages come back in ascending order, not in the order they were marked.
        QCOMPARE(numbers(*settle(m_catalogue->byListened(true)).value), (QStringList{u"47-0101"_s, u"48-0303"_s}));
        QCOMPARE(numbers(*settle(m_catalogue->byListened(false)).value), (QStringList{u"47-0202"_s, u"48-0404"_s}));
        // years() gives one entry per message, duplicates kept, in ascending order.
        QCOMPARE(*settle(m_catalogue->years()).value, (QStringList{u"1947"_s, u"1947"_s, u"1948"_s, u"1948"_s}));
        QCOMPARE(numbers(*settle(m_catalogue->byYear(u"1948"_s)).value), (QStringList{u"48-0303"_s, u"48-0404"_s}));
        QCOMPARE(numbers(*settle(m_catalogue->byYearListened(u"1948"_s, true)).value), QStringList{u"48-0303"_s});
        QCOMPARE(numbers(*settle(m_catalogue->byYearListened(u"1947"_s, false)).value), QStringList{u"47-0202"_s});
        // Unknown numbers are skipped, and the matches come back in ascending order rather than
        // the order asked.
        QCOMPARE(numbers(*settle(m_catalogue->byNumbers({u"48-0404"_s, u"47-0101"_s, u"nope"_s})).value),
                 (QStringList{u"47-0101"_s, u"48-0404"_s}));
        QCOMPARE(*settle(m_catalogue->count()).value, 4);

        // Whole records, with and without a place, from each kind of read.
        const Message withPlace{4, u"48-0404"_s, u"Title 4"_s, u"1948"_s, u"Here"_s, u"u"_s};
        const Message withoutPlace{2, u"47-0202"_s, u"Title 2"_s, u"1947"_s, std::nullopt, u"u"_s};
        QCOMPARE(settle(m_catalogue->all()).value->first(), withPlace);
        QCOMPARE(settle(m_catalogue->byListened(false)).value->first(), withoutPlace);
        QCOMPARE(settle(m_catalogue->byYear(u"1948"_s)).value->last(), withPlace);
        QCOMPARE(*settle(m_catalogue->search(u"47-0202"_s)).value, QList<Message>{withoutPlace});
        QCOMPARE(*settle(m_catalogue->search(u"48-0404"_s)).value, QList<Message>{withPlace});
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        // Matching ignores case and works as a substring of the number, title and place joined by
        // single blanks, with a missing place read as "null". Empty text finds nothing. One blank
        // finds every message. A leading blank before the number finds nothing because the text is
        // not trimmed. Results come newest first.
        QTest::newRow("empty: nothing") << QString() << QStringList{};
        QTest::newRow("case ignored") << u"here"_s << QStringList{u"48-0404"_s, u"48-0303"_s, u"47-0101"_s};
        QTest::newRow("number") << u"47-0202"_s << QStringList{u"47-0202"_s};
        QTest::newRow("title") << u"TITLE 3"_s << QStringList{u"48-0303"_s};
        QTest::newRow("no address reads null") << u"null"_s << QStringList{u"47-0202"_s};
        QTest::newRow("one blank: all") << u" "_s << QStringList{u"48-0404"_s, u"48-0303"_s, u"47-0202"_s, u"47-0101"_s};
        QTest::newRow("not trimmed") << u" 47-"_s << QStringList{};
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        addMessage(1, u"47-0101"_s, u"1947"_s, u"Here"_s);
        addMessage(2, u"47-0202"_s, u"1947"_s);
        addMessage(3, u"48-0303"_s, u"1948"_s, u"There"_s);
        addMessage(4, u"48-0404"_s, u"1948"_s, u"Here"_s);
        QCOMPARE(numbers(*settle(m_catalogue->search(text)).value), found);
    }

    void aRowThatCannotMakeAMessageIsLeftOut()
    {
        addMessage(1, u"47-0101"_s, u"1947"_s);
        m_sql->insertByMap(u"message"_s, {{u"id"_s, 2}, {u"number"_s, u"no title"_s}, {u"year"_s, u"1947"_s}, {u"url"_s, u"u"_s}});
        m_sql->insertByMap(u"message"_s, {{u"id"_s, 3}, {u"title"_s, u"no number"_s}, {u"year"_s, u"1947"_s}, {u"url"_s, u"u"_s}});
        addMessage(4, u"47-0404"_s, u"1947"_s);
        QCOMPARE(numbers(*settle(m_catalogue->all()).value), (QStringList{u"47-0404"_s, u"47-0101"_s}));
        // byYear lists its messages in ascending order, unlike all().
        QCOMPARE(numbers(*settle(m_catalogue->byYear(u"1947"_s)).value), (QStringList{u"47-0101"_s, u"47-0404"_s}));
        QCOMPARE(*settle(m_catalogue->count()).value, 4);
    }

    // A row that cannot make a Message is left out of every read that
    // reaches it, with its console line (the same as the rows' maps give),
    // and the others are read.
    void aBadRowIsLeftOutOfEveryRead_data()
    {
        // values is a raw VALUES list in the column order id, number, title, year, address, url.
        // line is the warning expected for the bad row. ofTheYear is false where the year is
        // stored as bytes, so the year-filtered reads never reach that row.
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ofTheYear");
        const QString prefix = u"catalogue row id 2 (47-0202) is left out: message field "_s;
        QTest::newRow("no title") << "2,'47-0202',NULL,'1947','Here','u'" << prefix + u"\"title\" is missing"_s << true;
        QTest::newRow("no url") << "2,'47-0202','t','1947','Here',NULL" << prefix + u"\"url\" is missing"_s << true;
        QTest::newRow("a number in bytes")
            << "2,X'34372D30323032','t','1947',NULL,'u'"
            << u"catalogue row id 2 is left out: message field \"number\" is not a text (QByteArray)"_s << true;
        QTest::newRow("a place in bytes") << "2,'47-0202','t','1947',X'48657265','u'"
                                          << prefix + u"\"address\" is not a text"_s << true;
        QTest::newRow("a year in bytes") << "2,'47-0202','t',X'31393437','Here','u'"
                                         << prefix + u"\"year\" is not a text (QByteArray)"_s << false;
    }

    void aBadRowIsLeftOutOfEveryRead()
    {
        QFETCH(QString, values);
        QFETCH(QString, line);
        QFETCH(bool, ofTheYear);
        addMessage(1, u"47-0101"_s, u"1947"_s, u"Here"_s);
        addMessage(3, u"47-0303"_s, u"1947"_s);
        // count() is waited for, so the two queued inserts are stored before the bad row is
        // written straight into the file by its path.
        QVERIFY(settle(m_catalogue->count()).ok());
        rawQuery(m_sql->databasePath(), u"INSERT INTO message VALUES (%1)"_s.arg(values));

        const QStringList both{u"47-0101"_s, u"47-0303"_s};
        const QStringList newestFirst{u"47-0303"_s, u"47-0101"_s};
        // Each read that reaches the bad row must print the line once, so the line is registered
        // again before every read. It is skipped where the row is not reached.
        const auto expectLine = [&](bool reached = true) {
            if (reached) {
                QTest::ignoreMessage(QtWarningMsg, qPrintable(line));
            }
        };
        expectLine();
        // Converting queryListState's raw rows with toMessages gives the same result and the same
        // warning as the store's reads.
        QCOMPARE(numbers(CatalogueStore::toMessages(*settle(m_sql->queryListState()).value)), newestFirst);
        expectLine();
        QCOMPARE(numbers(*settle(m_catalogue->all()).value), newestFirst);
        expectLine();
        QCOMPARE(numbers(*settle(m_catalogue->all(u"ASC"_s)).value), both);
        expectLine();
        QCOMPARE(numbers(*settle(m_catalogue->byListened(false)).value), both);
        expectLine(ofTheYear);
        QCOMPARE(numbers(*settle(m_catalogue->byYear(u"1947"_s)).value), both);
        expectLine(ofTheYear);
        QCOMPARE(numbers(*settle(m_catalogue->byYearListened(u"1947"_s, false)).value), both);
        expectLine();
        QCOMPARE(numbers(*settle(m_catalogue->search(u" "_s)).value), newestFirst);
        // Left out even where its texts would match.
        expectLine();
        // The bad row's number contains "47-0", yet it is still left out.
        QCOMPARE(numbers(*settle(m_catalogue->search(u"47-0"_s)).value), newestFirst);
        expectLine();
        QCOMPARE(numbers(*settle(m_catalogue->search(u"47-0202"_s)).value), QStringList{});
    }

    // Case is ignored in every script, as lower-casing both sides does.
    void searchIgnoresCaseInEveryScript_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        // The stored texts mix accented Latin, Greek capitals, ASCII and Chinese. Message 2 has no
        // place, so it matches "NULL" in any case. "cafe" does not match "É", because lower-casing
        // keeps the accent.
        QTest::newRow("accented, lower") << u"café"_s << QStringList{u"1"_s};
        QTest::newRow("accented capital alone") << u"É"_s << QStringList{u"1"_s};
        QTest::newRow("accented place in capitals") << u"ZÜRICH"_s << QStringList{u"1"_s};
        QTest::newRow("plain e is not é") << u"cafe"_s << QStringList{};
        QTest::newRow("greek") << u"σοφια"_s << QStringList{u"2"_s};
        QTest::newRow("greek capitals") << u"ΣΟΦ"_s << QStringList{u"2"_s};
        QTest::newRow("ascii capitals") << u"GRACE AND"_s << QStringList{u"3"_s};
        QTest::newRow("across title and place") << u"faith phoenix"_s << QStringList{u"3"_s};
        QTest::newRow("chinese") << u"信"_s << QStringList{u"4"_s};
        QTest::newRow("chinese place") << u"芝加哥"_s << QStringList{u"4"_s};
        QTest::newRow("no place reads null") << u"NULL"_s << QStringList{u"2"_s};
        QTest::newRow("a blank between words") << u"e a"_s << QStringList{u"3"_s};
        QTest::newRow("number and title") << u"3 grace"_s << QStringList{u"3"_s};
        QTest::newRow("everything") << u" "_s << QStringList{u"4"_s, u"3"_s, u"2"_s, u"1"_s};
    }

    void searchIgnoresCaseInEveryScript()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        // The number is the id as text, and the year and url are the same for every message.
        const auto add = [&](int id, const QString &title, const QVariant &address) {
            m_sql->insertByMap(u"message"_s, {{u"id"_s, id}, {u"number"_s, QString::number(id)}, {u"title"_s, title},
                                              {u"year"_s, u"1950"_s}, {u"address"_s, address}, {u"url"_s, u"u"_s}});
        };
        add(1, u"CAFÉ AU LAIT"_s, u"Zürich"_s);
        add(2, u"ΣΟΦΙΑ"_s, QVariant());
        add(3, u"Grace And Faith"_s, u"Phoenix, AZ"_s);
        add(4, u"信心"_s, u"芝加哥"_s);
        QCOMPARE(numbers(*settle(m_catalogue->search(text)).value), found);
    }

    // Each lookup reads the catalogue as it is now: a change made by another
    // program between two lookups is seen by the second.
    void searchReadsTheCatalogueAfresh()
    {
        addMessage(1, u"47-0101"_s, u"1947"_s);
        QCOMPARE(numbers(*settle(m_catalogue->search(u"grace"_s)).value), QStringList{});
        // A row written straight into the file is found by the next search, so search keeps no
        // copy of the catalogue between lookups.
        rawQuery(m_sql->databasePath(), u"INSERT INTO message VALUES (2,'47-0202','Grace','1947',NULL,'u')"_s);
        QCOMPARE(numbers(*settle(m_catalogue->search(u"grace"_s)).value), QStringList{u"47-0202"_s});
        rawQuery(m_sql->databasePath(), u"UPDATE message SET title='Faith' WHERE id=2"_s);
        // After the title changes in the file, the old word no longer matches and the new one
        // does.
        QCOMPARE(numbers(*settle(m_catalogue->search(u"grace"_s)).value), QStringList{});
        QCOMPARE(numbers(*settle(m_catalogue->search(u"faith"_s)).value), QStringList{u"47-0202"_s});
    }

    // Each year as its value's text: a missing year as an empty text, one
    // stored as bytes as their text.
    void yearsAsTheirTexts()
    {
        addMessage(1, u"a"_s, u"1947"_s);
        QVERIFY(settle(m_catalogue->count()).ok());
        // A NULL year and a year stored as bytes, written straight into the file between two
        // normal rows.
        rawQuery(m_sql->databasePath(), u"INSERT INTO message VALUES (2,'b','t',NULL,NULL,'u')"_s);
        rawQuery(m_sql->databasePath(), u"INSERT INTO message VALUES (3,'c','t',X'31393439',NULL,'u')"_s);
        addMessage(4, u"d"_s, u"1947"_s);
        const QStringList years = *settle(m_catalogue->years()).value;
        // Years come back in id order. The NULL year becomes a null QString, and the bytes come
        // back as text.
        QCOMPARE(years, (QStringList{u"1947"_s, QString(), u"1949"_s, u"1947"_s}));
        // distinctYears keeps one of each in descending order, with the empty year last.
        QCOMPARE(CatalogueStore::distinctYears(years), (QStringList{u"1949"_s, u"1947"_s, QString()}));
    }

    // The stores share the one issue order: a write through one store, not
    // waited for, is seen by a read through another issued after it.
    void storesShareTheIssueOrder()
    {
        // The library store is built over the same manager, so its writes join the same issue
        // order as the catalogue reads.
        LibraryStore library(*m_sql);
        addMessage(1, u"47-0101"_s, u"1947"_s);
        addMessage(2, u"47-0202"_s, u"1947"_s);
        library.markListened(u"47-0202"_s);
        QCOMPARE(numbers(*settle(m_catalogue->byListened(true)).value), QStringList{u"47-0202"_s});
        library.unmarkListened(u"47-0202"_s);
        library.markListened(u"47-0101"_s);
        // After the unmark and the new mark, only 47-0202 is unlistened in 1947.
        QCOMPARE(numbers(*settle(m_catalogue->byYearListened(u"1947"_s, false)).value), QStringList{u"47-0202"_s});
        m_settings->writeNoteListen(false);
        library.noteListen(u"47-0202"_s); // off: records nothing
        m_settings->writeNoteListen(true);
        // Each noteListen call sees the setting as written by the write issued just before it, so
        // only this second call records the message.
        library.noteListen(u"47-0202"_s);
        QCOMPARE(numbers(*settle(m_catalogue->byListened(true)).value), (QStringList{u"47-0101"_s, u"47-0202"_s}));
    }

    // Rows given as maps are stored as insertByMap stores each of them after
    // a deleteAll: every value as it is bound, a later row with the same id
    // in place of the earlier one, a row without an id at the next one.
    void aReplacementStoresWhatInsertByMapStores()
    {
        // The maps mix value types (int, qint64, double, bool, unsigned, null, an empty text and a
        // large qulonglong). One map has no id, and a later map repeats id 2.
        const QList<QVariantMap> maps{
            {{u"id"_s, 1}, {u"number"_s, u"47-0101"_s}, {u"title"_s, u"起初 😀"_s}, {u"year"_s, 1947},
             {u"address"_s, QVariant()}, {u"url"_s, u"u"_s}},
            {{u"id"_s, qint64(2)}, {u"number"_s, 1.5}, {u"title"_s, true}, {u"year"_s, QString()},
             {u"address"_s, u""_s}, {u"url"_s, 1e20}},
            {{u"number"_s, u"no id"_s}, {u"title"_s, 7u}, {u"year"_s, -3.0},
             {u"url"_s, QVariant::fromValue(nullptr)}},
            {{u"id"_s, 2}, {u"number"_s, u"same id, later"_s}, {u"title"_s, QVariant()}, {u"year"_s, 1950.25},
             {u"address"_s, u"Zürich"_s}, {u"url"_s, qulonglong(18446744073709551615ULL)}},
        };
        // quote() turns each stored value into its SQL literal, so the comparison covers the
        // stored type as well as the value.
        const QString literals = u"SELECT quote(id), quote(number), quote(title), quote(year), quote(address), "
                                 "quote(url) FROM message ORDER BY id"_s;

        // This old row must be gone after the replacement.
        addMessage(9, u"old"_s, u"1947"_s);
        QVERIFY(settle(m_catalogue->replaceAll(maps)).ok());
        const QStringList replaced = rawQuery(m_sql->databasePath(), literals);

        // The reference does by hand what the replacement must match: an insert, a deleteAll, then
        // one insertByMap per map, all on a second file.
        SqlManager reference(m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + u".db"_s));
        reference.insertByMap(u"message"_s, {{u"id"_s, 9}, {u"number"_s, u"old"_s}});
        reference.deleteAll(u"message"_s);
        for (const QVariantMap &map : maps) {
            reference.insertByMap(u"message"_s, map);
        }
        // Waiting for the count makes sure every queued write has been stored before the file is
        // read directly.
        QVERIFY(settle(reference.queryCount(u"message"_s)).ok());
        QCOMPARE(replaced, rawQuery(reference.databasePath(), literals));
        // Three rows remain: id 1, the row without an id at id 3 (next after 2), and id 2 holding
        // the later map with that id.
        QCOMPARE(replaced.size(), 3);
    }

    void aReplacementNobodyWaitsForComesBeforeLaterReads()
    {
        addMessage(1, u"old"_s, u"1947"_s);
        // The replacement is not waited for. The read issued after it must already see only the
        // new row.
        m_catalogue->replaceAll({
            {{u"id"_s, 5}, {u"number"_s, u"new"_s}, {u"title"_s, u"t"_s}, {u"year"_s, u"1950"_s}, {u"url"_s, u"u"_s}},
        });
        QCOMPARE(numbers(*settle(m_catalogue->all()).value), QStringList{u"new"_s});
    }
};

QTEST_GUILESS_MAIN(TestStores)
#include "tst_stores.moc"
