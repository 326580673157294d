// The background indexer against our content server on loopback: it indexes
// what the index lacks, counts what cannot be indexed (too large, damaged),
// stops at once when the server asks it to wait and goes on later, goes on
// after a restart where it stopped, stores a changed transcript again, reads
// kept messages from their files, and empties the index when turned off.
#include "db_helpers/sql_manager.h"
#include "platform/content_server.h"
#include "search/transcript_index.h"
#include "search/transcript_indexer.h"
#include "store/catalogue_store.h"
#include "store/settings_store.h"
#include "support/scripted_http_server.h"
#include "support/settle.h"
#include "ContentServerProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::ScriptedHttpServer;
using halvane::testing::settle;

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

const QStringList numbers{u"N1"_s, u"N2"_s, u"N3"_s, u"N4"_s, u"N5"_s, u"N6"_s};

QByteArray goodText(const QString &number, const QString &said)
{
    return u"[ti:%1]\n[00:01.00]开头的话\n[00:42.50]%2\n[01:10.00]the end of %1\n"_s.arg(number, said).toUtf8();
}

} // namespace

class TestTranscriptIndexer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_content;
    std::unique_ptr<ContentServerProcess> m_serverProcess;
    QTemporaryDir m_home;
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<CatalogueStore> m_catalogue;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<TranscriptIndex> m_index;
    std::unique_ptr<ContentServer> m_server;

    QString transcriptFile(const QString &number) const { return m_content.filePath(u"pool/lrc/%1.lrc"_s.arg(number)); }

    std::unique_ptr<TranscriptIndexer> indexer(const QUrl &server, TranscriptIndexer::Options options = {})
    {
        m_server = std::make_unique<ContentServer>(server);
        return std::make_unique<TranscriptIndexer>(*m_index, *m_catalogue, *m_settings, *m_server, options);
    }
    static void runToEnd(TranscriptIndexer &indexer)
    {
        QSignalSpy ended(&indexer, &TranscriptIndexer::runEnded);
        indexer.start();
        QTRY_VERIFY_WITH_TIMEOUT(ended.size() >= 1, 30000);
    }
    // The numbers found (a failed search: its error, so that the comparison
    // shows it). The outcome is held here: the loop must not run over a part
    // of a temporary that is gone.
    QStringList found(const QString &query)
    {
        const auto outcome = settle(m_index->search(query));
        if (!outcome.ok()) {
            return {u"error: "_s + outcome.error};
        }
        QStringList out;
        for (const auto &hits : *outcome.value) {
            out.append(hits.number);
        }
        return out;
    }
    // What the index notes of each transcript; a failed read fails the test.
    QHash<QString, TranscriptIndex::Document> documents()
    {
        const auto outcome = settle(m_index->documents());
        [&] { QVERIFY2(outcome.ok(), qPrintable(outcome.error)); }();
        return outcome.value.value_or(QHash<QString, TranscriptIndex::Document>{});
    }
    // The first column of a read of our own database, through its connection.
    QStringList own(const QString &sql)
    {
        const auto outcome = settle(m_sql->userRead<QStringList>(u"t"_s, [sql](Connection &db) {
            const Rows rows = db.query(sql);
            return rows.isEmpty() ? QStringList{} : columnTexts(rows, rows.first().firstKey());
        }));
        return outcome.ok() ? *outcome.value : QStringList{u"error: "_s + outcome.error};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_content.isValid() && m_home.isValid());
        QJsonArray entries;
        for (int i = 0; i < numbers.size(); ++i) {
            const QString number = numbers[i];
            QJsonObject entry{{u"id"_s, i + 1},       {u"number"_s, number},
                              {u"title"_s, u"Title "_s + number}, {u"year"_s, u"1960"_s},
                              {u"audio"_s, u"pool/a.mp3"_s},    {u"transcript"_s, u"pool/lrc/%1.lrc"_s.arg(number)}};
            entries.append(entry);
            write(transcriptFile(number), goodText(number, u"说到%1的事"_s.arg(number)));
        }
        write(m_content.filePath(u"pool/a.mp3"_s), "ID3");
        // N3 is larger than any transcript may be; N4's time tag cannot be read.
        write(transcriptFile(u"N3"_s), QByteArray("[00:01.00]") + QByteArray(3 * 1024 * 1024, 'x'));
        write(transcriptFile(u"N4"_s), "[00:01:00]坏的时间\n");
        write(m_content.filePath(u"catalogue/32k.json"_s), QJsonDocument(QJsonObject{{u"entries"_s, entries}}).toJson());

        ContentServerProcess::Options options;
        options.contentDir = m_content.path();
        m_serverProcess = std::make_unique<ContentServerProcess>(options);
        QVERIFY2(m_serverProcess->start(), qPrintable(m_serverProcess->errorString()));

        m_sql = std::make_unique<SqlManager>(m_home.filePath(u"message_db.db"_s));
        m_catalogue = std::make_unique<CatalogueStore>(*m_sql);
        m_settings = std::make_unique<SettingsStore>(*m_sql);
        m_index = std::make_unique<TranscriptIndex>(*m_sql);
        QList<QVariantMap> rows;
        for (int i = 0; i < numbers.size(); ++i) {
            rows.append({{u"id"_s, i + 1}, {u"number"_s, numbers[i]}, {u"title"_s, u"t"_s}, {u"year"_s, u"1960"_s},
                         {u"url"_s, u"http://media.test/a.mp3"_s}});
        }
        QVERIFY(settle(m_catalogue->replaceAll(rows)).ok());
    }

    // The server says "wait" at the first request: the run ends at once,
    // nothing counts as failed, and it goes on by itself later.
    void busyServerStopsAndRetries()
    {
        bool busy = true;
        ScriptedHttpServer scripted([&](const ScriptedHttpServer::Request &request) {
            if (busy) {
                return ScriptedHttpServer::Answer{429, "{\"message\":\"wait\"}"};
            }
            const QString number = QJsonDocument::fromJson(request.body).object().value(u"number"_s).toString();
            return ScriptedHttpServer::data(
                u"{\"url1\":\"%1\",\"url2\":\"\"}"_s.arg(m_serverProcess->url(u"/lrc/%1.lrc"_s.arg(number)).toString()).toUtf8());
        });
        TranscriptIndexer::Options options;
        options.retryAfter = std::chrono::milliseconds(300);
        auto busyIndexer = indexer(scripted.baseUrl(), options);
        runToEnd(*busyIndexer);
        QVERIFY(busyIndexer->waiting());
        QVERIFY2(scripted.requests().size() <= 2, qPrintable(QString::number(scripted.requests().size())));
        QCOMPARE(busyIndexer->failed(), 0);
        QVERIFY(documents().isEmpty());

        busy = false;
        QTRY_COMPARE_WITH_TIMEOUT(busyIndexer->indexed(), 4, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!busyIndexer->running(), 30000);
        QCOMPARE(busyIndexer->failed(), 2);
        QCOMPARE(busyIndexer->total(), 6);
        QCOMPARE(found(u"说到N2"_s), QStringList{u"N2"_s});
        QCOMPARE(found(u"坏的"_s), QStringList{});
        QVERIFY(settle(m_index->clear()).ok());
    }

    // Stopped part-way (as by the end of the program), a new indexer over the
    // same database fetches only what the first did not store.
    void resumesAfterRestart()
    {
        {
            TranscriptIndexer::Options options;
            options.transfers = 1;
            auto first = indexer(m_serverProcess->baseUrl(), options);
            connect(first.get(), &TranscriptIndexer::progressChanged, first.get(), [&first] {
                if (first->indexed() == 2) {
                    first->stop();
                }
            });
            runToEnd(*first);
            QCOMPARE(first->indexed(), 2);
        }
        const auto stored = documents();
        QCOMPARE(stored.size(), 2);

        auto second = indexer(m_serverProcess->baseUrl());
        runToEnd(*second);
        QCOMPARE(second->indexed(), 4);
        QCOMPARE(second->failed(), 2);
        // Not looked at again: their notes are the first indexer's.
        const auto after = documents();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            QCOMPARE(after.value(it.key()).checkedAt, it->checkedAt);
        }
        QCOMPARE(found(u"说到"_s).size(), 4);
    }

    // A transcript looked at again whose file changed is stored anew; one
    // unchanged keeps its lines.
    void changedTranscriptStoredAgain()
    {
        write(transcriptFile(u"N2"_s), goodText(u"N2"_s, u"新的讲道内容"_s));
        const QStringList n1Lines = own(u"SELECT t.id || hex(t.lines) FROM transcript_text t JOIN transcript_doc d ON t.id >> 17 = d.id WHERE d.number = 'N1'"_s);
        QVERIFY(!n1Lines.isEmpty());
        TranscriptIndexer::Options options;
        options.recheckAfter = std::chrono::milliseconds(-1);
        auto again = indexer(m_serverProcess->baseUrl(), options);
        runToEnd(*again);
        QCOMPARE(found(u"新的讲道"_s), QStringList{u"N2"_s});
        QCOMPARE(found(u"说到N2"_s), QStringList{});
        QCOMPARE(own(u"SELECT t.id || hex(t.lines) FROM transcript_text t JOIN transcript_doc d ON t.id >> 17 = d.id WHERE d.number = 'N1'"_s), n1Lines);
        QCOMPARE(again->indexed(), 4);
        QCOMPARE(again->failed(), 2);
    }

    // A kept message is read from its file, without the network.
    void keptMessageFromItsFile()
    {
        QVERIFY(settle(m_index->clear()).ok());
        const QString kept = m_home.filePath(u"kept/N6.lrc"_s);
        write(kept, goodText(u"N6"_s, u"离线保存的话"_s));
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        auto offline = indexer(QUrl(u"http://127.0.0.1:%1"_s.arg(closed.serverPort())));
        closed.close();
        offline->setKeptFiles([kept](const QString &number) -> std::optional<std::pair<QString, QString>> {
            if (number == u"N6"_s) {
                return std::pair{kept, QString()};
            }
            return std::nullopt;
        });
        runToEnd(*offline);
        QCOMPARE(found(u"离线"_s), QStringList{u"N6"_s});
        QCOMPARE(offline->indexed(), 1);
        QVERIFY(offline->waiting()); // the others wait for the server
    }

    void turnedOffEmptiesTheIndex()
    {
        auto on = indexer(m_serverProcess->baseUrl());
        runToEnd(*on);
        QVERIFY(!found(u"说到"_s).isEmpty());
        on->setEnabled(false);
        QCOMPARE(on->indexed(), 0);
        QVERIFY(documents().isEmpty());
        QCOMPARE(found(u"说到"_s), QStringList{});
        QCOMPARE(own(u"SELECT count(*) AS n FROM transcript_text"_s), QStringList{u"0"_s});
        on->start(); // stays off
        QVERIFY(!on->running());
    }

    void cleanupTestCase()
    {
        m_server.reset();
        m_index.reset();
        m_settings.reset();
        m_catalogue.reset();
        m_sql.reset();
        QCOMPARE(m_serverProcess->stop(), 0);
    }
};

QTEST_MAIN(TestTranscriptIndexer)
#include "tst_transcript_indexer.moc"
