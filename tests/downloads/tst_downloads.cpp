// Downloads for offline listening, over real parts: the SQLite files of a
// temporary folder, the files of the downloads folder, a small loopback
// server that can cut or hold its answers, and for playing offline the real
// content server (then stopped) with libmpv without output.
#include "downloads/download_queue.h"
#include "downloads/listened_removal.h"

#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/play_request.h"
#include "db_helpers/user_schema.h"
#include "store/library_store.h"
#include "db_helpers/sql_manager.h"
#include "platform/content_server.h"
#include "platform/mpv_audio_player.h"
#include "store/settings_store.h"
#include "store/user_settings_store.h"
#include "transcript/lyrics_model_builder.h"
#include "transcript/playing_lrc.h"
#include "view/downloads/downloads_screen.h"

#include "loopback_server.h"
#include "range_server.h"
#include "support/media_items.h"
#include "support/settle.h"

#include "ContentServerProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::RangeServer;
using halvane::testing::settle;

namespace {

constexpr int kTimeout = 20000;

QByteArray recordingBytes(qsizetype size, quint32 seed = 7)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &byte : bytes) {
        byte = char(random.bounded(256));
    }
    return bytes;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Opens a FIFO for reading once `after` has passed, unless told that the
// test is over first: a writer that waits for a reader is let go then,
// instead of holding the test for ever. Whether it had to is `rescued`.
class FifoRescuer
{
public:
    FifoRescuer(const QString &path, std::chrono::milliseconds after)
        : m_path(QFile::encodeName(path))
        , m_thread([this, after] {
            const auto deadline = std::chrono::steady_clock::now() + after;
            while (!m_over.load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!m_over.load()) {
                m_fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                rescued.store(true);
            }
        })
    {
    }
    ~FifoRescuer()
    {
        m_over.store(true);
        m_thread.join();
        // A writer still at it meets EPIPE from here on.
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    std::atomic<bool> rescued{false};

private:
    QByteArray m_path;
    std::atomic<bool> m_over{false};
    int m_fd = -1;
    std::thread m_thread;
};

// Writes past `bytes` fail in this process (EFBIG, as a full disk fails
// them), until it goes.
class WriteLimit
{
public:
    explicit WriteLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~WriteLimit() { ::setrlimit(RLIMIT_FSIZE, &m_before); }
    WriteLimit(const WriteLimit &) = delete;
    WriteLimit &operator=(const WriteLimit &) = delete;

private:
    rlimit m_before{};
};

// A folder that cannot be written: its write permission taken away, and
// (when the test runs as root) the power to write past permissions dropped
// from this thread and the threads it starts, until it goes.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        ::chmod(m_path.constData(), 0555);
        setOverride(false);
    }
    ~ReadOnlyFolder()
    {
        setOverride(true);
        ::chmod(m_path.constData(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

private:
    static void setOverride(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) {
            return;
        }
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            const quint32 bit = 1u << (cap % 32);
            if (on) {
                data[cap / 32].effective |= data[cap / 32].permitted & bit;
            } else {
                data[cap / 32].effective &= ~bit;
            }
        }
        ::syscall(SYS_capset, &header, data);
    }

    QByteArray m_path;
};

} // namespace

class TestDownloads : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<DownloadStore> m_store;
    std::unique_ptr<RangeServer> m_http;
    std::unique_ptr<ContentServer> m_content;
    std::unique_ptr<DownloadQueue> m_queue;
    const QByteArray m_body = recordingBytes(300000);

    QString folder() const { return m_dir->filePath(u"data/downloads"_s); }
    QStringList filesInFolder() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // A queue over the test's database and folder: the program started
    // (again). Broken transfers are tried again at once.
    DownloadQueue &startQueue(DownloadQueue::Options options = {})
    {
        options.retryDelay = std::chrono::milliseconds(0);
        m_queue = std::make_unique<DownloadQueue>(*m_store, folder(), m_content.get(), options);
        settle(m_queue->start());
        return *m_queue;
    }

    DownloadRecord message(const QString &number, const QString &path = QString())
    {
        DownloadRecord record;
        record.number = number;
        record.url = m_http->url(path.isEmpty() ? u"/media/%1.mp3"_s.arg(number) : path).toString();
        record.recording = MediaItem::recordingKey(record.url);
        record.title = u"Title of "_s + number;
        record.messageId = u"12"_s;
        return record;
    }

    QList<DownloadRecord> rows()
    {
        auto read = settle(m_store->all());
        [&] { QVERIFY2(read.ok(), qPrintable(read.error)); }();
        return read.value.value_or(QList<DownloadRecord>{});
    }

    // Every database write issued so far has run.
    void drain()
    {
        for (int round = 0; round < 3; ++round) {
            settle(m_sql->userRead<int>(u"drain"_s, [](Connection &) { return 0; }));
        }
    }

    // The address a test message's recording is served at, and its file.
    QString urlOf(const QString &number) const { return m_http->url(u"/media/%1.mp3"_s.arg(number)).toString(); }
    static QString keyOf(const QString &url) { return MediaItem::recordingKey(url); }
    QString fileOf(const QString &number) const { return DownloadQueue::mediaFileName(number, urlOf(number)); }
    QString pathOf(const QString &number) const { return QDir(folder()).filePath(fileOf(number)); }

    bool waitDone(const QString &number)
    {
        const QString url = urlOf(number);
        return QTest::qWaitFor([&] { return m_queue->stateOf(url) == DownloadQueue::Done; }, kTimeout);
    }

private slots:
    void initTestCase()
    {
        // A write to a FIFO whose reader is gone fails with EPIPE instead.
        std::signal(SIGPIPE, SIG_IGN);
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_sql = std::make_unique<SqlManager>(m_dir->filePath(u"message_db.db"_s), m_dir->filePath(u"data/halvane.db"_s));
        QVERIFY(QDir().mkpath(m_dir->filePath(u"data"_s)));
        m_store = std::make_unique<DownloadStore>(*m_sql);
        m_http = std::make_unique<RangeServer>();
        m_content = std::make_unique<ContentServer>(m_http->baseUrl());
    }

    void cleanup()
    {
        m_queue.reset();
        drain();
        m_content.reset();
        m_http.reset();
        m_store.reset();
        m_sql.reset();
        m_dir.reset();
    }

    // A transfer cut mid-way goes on with a range request from where it
    // broke and ends with the very bytes served.
    void resumesACutTransfer_data()
    {
        QTest::addColumn<qint64>("cut");
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<bool>("ignoreRange");
        QTest::addColumn<QByteArray>("secondRange");
        QTest::newRow("half, no validator") << qint64(150000) << QByteArray() << false << QByteArray("bytes=150000-");
        QTest::newRow("half, with ETag") << qint64(150000) << QByteArray("\"v1\"") << false << QByteArray("bytes=150000-");
        QTest::newRow("after one byte") << qint64(1) << QByteArray() << false << QByteArray("bytes=1-");
        // Past the reply's read buffer Qt may drop what it had not read when the
        // connection closed: the range starts where the part file ends.
        QTest::newRow("one byte short") << qint64(299999) << QByteArray() << false << QByteArray();
        // A server that answers the range with the whole file: it starts over.
        QTest::newRow("range ignored") << qint64(100000) << QByteArray() << true << QByteArray("bytes=100000-");
    }
    void resumesACutTransfer()
    {
        QFETCH(qint64, cut);
        QFETCH(QByteArray, etag);
        QFETCH(bool, ignoreRange);
        QFETCH(QByteArray, secondRange);
        m_http->serve(u"/media/A1.mp3"_s, m_body);
        m_http->cutAfter = cut;
        m_http->etag = etag;
        m_http->ignoreRange = ignoreRange;
        DownloadQueue &queue = startQueue();
        QSignalSpy failed(&queue, &DownloadQueue::failed);

        QVERIFY(queue.download(message(u"A1"_s)));
        QVERIFY(waitDone(u"A1"_s));

        QCOMPARE(failed.size(), 0);
        const auto media = m_http->mediaRequests();
        QCOMPARE(media.size(), 2);
        QCOMPARE(media.at(0).range, QByteArray());
        if (secondRange.isEmpty()) {
            QVERIFY(media.at(1).range.startsWith("bytes="));
            const qint64 from = media.at(1).range.mid(6).chopped(1).toLongLong();
            QVERIFY2(from > 0 && from <= cut, media.at(1).range.constData());
        } else {
            QCOMPARE(media.at(1).range, secondRange);
        }
        QCOMPARE(media.at(1).ifRange, etag);
        QCOMPARE(readBytes(QDir(folder()).filePath(fileOf(u"A1"_s))) == m_body, true);
        QCOMPARE(filesInFolder(), QStringList{fileOf(u"A1"_s)});
        QCOMPARE(queue.localFile(urlOf(u"A1"_s)), QUrl::fromLocalFile(QDir(folder()).filePath(fileOf(u"A1"_s))));
        drain();
        const auto kept = rows();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().state, DownloadRecord::done);
        QCOMPARE(kept.first().size, m_body.size());
    }

    // A part file left by a program that quit: at the next start the
    // download goes on from its end; when all of it had arrived (416 with the
    // same length) it is finished without a body, when the part is longer than
    // the server's file it starts over.
    void takesUpAPartFileAtStart_data()
    {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<int>("requests");
        QTest::newRow("a third") << m_body.left(100000) << 1;
        QTest::newRow("all of it") << m_body << 1;
        QTest::newRow("longer than served") << m_body + "extra" << 2;
    }
    void takesUpAPartFileAtStart()
    {
        QFETCH(QByteArray, part);
        QFETCH(int, requests);
        m_http->serve(u"/media/B2.mp3"_s, m_body);
        DownloadRecord record = message(u"B2"_s);
        record.file = DownloadQueue::mediaFileName(record.number, record.url);
        QVERIFY(settle(m_store->put(record)).value.value_or(false));
        QVERIFY(QDir().mkpath(folder()));
        writeBytes(QDir(folder()).filePath((fileOf(u"B2"_s) + u".part"_s)), part);

        DownloadQueue &queue = startQueue();
        QVERIFY(waitDone(u"B2"_s));
        const auto media = m_http->mediaRequests();
        QCOMPARE(media.size(), requests);
        QCOMPARE(media.first().range, "bytes=" + QByteArray::number(part.size()) + '-');
        QVERIFY(readBytes(QDir(folder()).filePath(fileOf(u"B2"_s))) == m_body);
        QCOMPARE(filesInFolder(), QStringList{fileOf(u"B2"_s)});
        Q_UNUSED(queue);
    }

    // A 404, at once or when a broken download goes on: reported, it shows
    // as failed with its reason and no file of it is left.
    void notFoundLeavesNothing_data()
    {
        QTest::addColumn<bool>("withPart");
        QTest::newRow("new download") << false;
        QTest::newRow("going on from a part file") << true;
    }
    void notFoundLeavesNothing()
    {
        QFETCH(bool, withPart);
        DownloadRecord record = message(u"C3"_s, u"/media/gone.mp3"_s);
        if (withPart) {
            record.file = DownloadQueue::mediaFileName(record.number, record.url);
            QVERIFY(settle(m_store->put(record)).value.value_or(false));
            QVERIFY(QDir().mkpath(folder()));
            writeBytes(QDir(folder()).filePath(record.file + u".part"_s), m_body.left(1000));
        }
        m_queue = std::make_unique<DownloadQueue>(*m_store, folder(), m_content.get());
        QSignalSpy failed(m_queue.get(), &DownloadQueue::failed);
        settle(m_queue->start());
        if (!withPart) {
            QVERIFY(m_queue->download(record));
        }
        QVERIFY(failed.wait(kTimeout));
        QCOMPARE(failed.first().at(0).toString(), keyOf(record.url));
        QVERIFY(failed.first().at(1).toString().contains(u"404"_s));
        QCOMPARE(m_queue->stateOf(record.url), int(DownloadQueue::Failed));
        QCOMPARE(m_queue->entry(record.url)->reason, DownloadQueue::NotFound);
        QCOMPARE(filesInFolder(), QStringList());
        QCOMPARE(m_queue->localFile(record.url), std::nullopt);
        drain();
        QCOMPARE(rows().size(), 1);
        QCOMPARE(rows().first().state, DownloadRecord::failed);
        QCOMPARE(rows().first().reason, u"NotFound"_s);
        QCOMPARE(m_http->mediaRequests().size(), 1); // a 404 is not tried again
    }

    // At most two at once, started in the order asked; each one that ends
    // starts the next.
    void queuedInOrderTwoAtOnce()
    {
        const QStringList numbers{u"D1"_s, u"D2"_s, u"D3"_s, u"D4"_s, u"D5"_s};
        for (const QString &number : numbers) {
            m_http->serve(u"/media/%1.mp3"_s.arg(number), m_body);
        }
        m_http->hold = true;
        m_http->holdBytes = 1000;
        DownloadQueue &queue = startQueue();
        for (const QString &number : numbers) {
            QVERIFY(queue.download(message(number)));
        }
        QVERIFY(!queue.download(message(u"D1"_s))); // asked twice: once
        QStringList seen;
        for (int finished = 0; finished < numbers.size(); ++finished) {
            const int expected = std::min<int>(2, numbers.size() - finished);
            QTRY_COMPARE_WITH_TIMEOUT(m_http->held().size(), expected, kTimeout);
            QCOMPARE(queue.runningCount(), expected);
            QCOMPARE(queue.waiting().size(), numbers.size() - finished - expected);
            // The two running ones reach the server in either order: finish
            // the oldest asked for, whichever connection came first.
            QVERIFY(m_http->release(u"/media/%1.mp3"_s.arg(numbers.at(finished))));
            QVERIFY(waitDone(numbers.at(finished)));
        }
        QStringList order;
        for (const auto &request : m_http->mediaRequests()) {
            order.append(request.path.mid(7).chopped(4));
        }
        // The first two start together; each later one only when one ends.
        std::sort(order.begin(), order.begin() + 2);
        QCOMPARE(order, numbers);
        QCOMPARE(queue.runningCount(), 0);
    }

    // Removing a running download cancels it: no file or part file is left
    // and the next waiting one starts in its place; removing a waiting one
    // means it never starts.
    void removeWhileDownloading()
    {
        for (const QString &number : {u"E1"_s, u"E2"_s, u"E3"_s, u"E4"_s}) {
            m_http->serve(u"/media/%1.mp3"_s.arg(number), m_body);
        }
        m_http->hold = true;
        m_http->holdBytes = 5000;
        DownloadQueue &queue = startQueue();
        for (const QString &number : {u"E1"_s, u"E2"_s, u"E3"_s, u"E4"_s}) {
            QVERIFY(queue.download(message(number)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_http->held().size(), 2, kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(queue.progressOf(urlOf(u"E1"_s)) > 0, kTimeout);

        queue.remove(urlOf(u"E4"_s)); // waiting
        queue.remove(urlOf(u"E1"_s)); // running
        QCOMPARE(queue.stateOf(urlOf(u"E1"_s)), int(DownloadQueue::None));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QDir(folder()).filePath((fileOf(u"E1"_s) + u".part"_s))), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(m_http->held(), (QStringList{u"/media/E2.mp3"_s, u"/media/E3.mp3"_s}), kTimeout);

        m_http->hold = false;
        m_http->releaseAll();
        QVERIFY(waitDone(u"E2"_s));
        QVERIFY(waitDone(u"E3"_s));
        QCOMPARE(filesInFolder(), (QStringList{fileOf(u"E2"_s), fileOf(u"E3"_s)}));
        QCOMPARE(m_http->mediaRequests().size(), 3);
        drain();
        QStringList kept;
        for (const DownloadRecord &row : rows()) {
            kept.append(row.number);
        }
        QCOMPARE(kept, (QStringList{u"E2"_s, u"E3"_s}));
        // Asked again after removal: a fresh download.
        QVERIFY(queue.download(message(u"E1"_s)));
        QVERIFY(waitDone(u"E1"_s));
        QVERIFY(readBytes(QDir(folder()).filePath(fileOf(u"E1"_s))) == m_body);
    }

    // The program quits while downloads run and wait: the next start takes
    // them all up again in their order, the running ones from their part files.
    void restartTakesUp()
    {
        const QStringList numbers{u"F1"_s, u"F2"_s, u"F3"_s};
        for (const QString &number : numbers) {
            m_http->serve(u"/media/%1.mp3"_s.arg(number), m_body);
        }
        m_http->hold = true;
        m_http->holdBytes = 4000;
        {
            DownloadQueue &queue = startQueue();
            for (const QString &number : numbers) {
                QVERIFY(queue.download(message(number)));
            }
            QTRY_VERIFY_WITH_TIMEOUT(queue.progressOf(urlOf(u"F1"_s)) > 0 && queue.progressOf(urlOf(u"F2"_s)) > 0, kTimeout);
            m_queue.reset(); // quit
        }
        QCOMPARE(QFileInfo(QDir(folder()).filePath((fileOf(u"F1"_s) + u".part"_s))).size(), 4000);
        m_http->hold = false;
        const qsizetype before = m_http->mediaRequests().size();

        DownloadQueue &again = startQueue();
        for (const QString &number : numbers) {
            QVERIFY(waitDone(number));
            QVERIFY(readBytes(QDir(folder()).filePath(fileOf(number))) == m_body);
        }
        const auto media = m_http->mediaRequests().mid(before);
        QCOMPARE(media.size(), 3);
        QCOMPARE(media.at(0).path, u"/media/F1.mp3"_s);
        QCOMPARE(media.at(0).range, QByteArray("bytes=4000-"));
        QCOMPARE(media.at(1).range, QByteArray("bytes=4000-"));
        QCOMPARE(media.at(2).path, u"/media/F3.mp3"_s);
        QCOMPARE(media.at(2).range, QByteArray());
        QCOMPARE(again.finished().size(), 3);
    }

    // Finished downloads are known again at the next start; one whose file
    // is gone from the disk counts as not downloaded, and its row goes.
    void vanishedFileIsNotDownloaded()
    {
        m_http->serve(u"/media/G1.mp3"_s, m_body);
        m_http->serve(u"/media/G2.mp3"_s, m_body);
        DownloadQueue &queue = startQueue();
        QVERIFY(queue.download(message(u"G1"_s)));
        QVERIFY(queue.download(message(u"G2"_s)));
        QVERIFY(waitDone(u"G1"_s));
        QVERIFY(waitDone(u"G2"_s));
        QVERIFY(QFile::remove(QDir(folder()).filePath(fileOf(u"G2"_s))));

        DownloadQueue &again = startQueue();
        QCOMPARE(again.stateOf(urlOf(u"G1"_s)), int(DownloadQueue::Done));
        QCOMPARE(again.stateOf(urlOf(u"G2"_s)), int(DownloadQueue::None));
        QCOMPARE(again.finished().size(), 1);
        QCOMPARE(again.finished().first().title, u"Title of G1"_s);

        // Gone while running: the player is not given the missing file.
        QVERIFY(QFile::remove(QDir(folder()).filePath(fileOf(u"G1"_s))));
        QCOMPARE(again.localFile(urlOf(u"G1"_s)), std::nullopt);
        QCOMPARE(again.stateOf(urlOf(u"G1"_s)), int(DownloadQueue::None));
        drain();
        QCOMPARE(rows().size(), 0);
        QCOMPARE(m_http->mediaRequests().size(), 2);
    }

    // No number names a file outside the downloads folder, and different
    // numbers never share a file.
    void namesStayInTheFolder_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("plain") << u"63-0317M"_s << u"http://h/m/a.mp3"_s << u".mp3"_s;
        QTest::newRow("parent") << u"../evil"_s << u"http://h/a.mp3"_s << u".mp3"_s;
        QTest::newRow("dot dot") << u".."_s << u"http://h/a.m4a"_s << u".m4a"_s;
        QTest::newRow("dot") << u"."_s << u"http://h/a.mp3"_s << u".mp3"_s;
        QTest::newRow("absolute") << u"/etc/passwd"_s << u"http://h/a.mp3"_s << u".mp3"_s;
        QTest::newRow("encoded parent") << u"%2e%2e%2fx"_s << u"http://h/a.mp3"_s << u".mp3"_s;
        QTest::newRow("backslash") << u"..\\x"_s << u"http://h/a.mp3"_s << u".mp3"_s;
        QTest::newRow("NUL") << (u"a"_s + QChar(0) + u"/b"_s) << u"http://h/a.mp3"_s << u".mp3"_s;
        QTest::newRow("Chinese") << u"讲道一"_s << u"http://h/a.MP3"_s << u".mp3"_s;
        QTest::newRow("odd suffix") << u"x"_s << u"http://h/a.mp3/..%2f..%2fetc"_s << u".mp3"_s;
        QTest::newRow("no suffix") << u"x"_s << u"http://h/play?id=1"_s << u".mp3"_s;
        QTest::newRow("long suffix") << u"x"_s << u"http://h/a.verylongsuffix"_s << u".mp3"_s;
    }
    void namesStayInTheFolder()
    {
        QFETCH(QString, number);
        QFETCH(QString, url);
        QFETCH(QString, suffix);
        const QString name = DownloadQueue::mediaFileName(number, url);
        QVERIFY(name.endsWith(suffix));
        QVERIFY(!name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0)));
        QVERIFY(!name.startsWith(u'.'));
        const QDir base(u"/base/downloads"_s);
        QCOMPARE(QFileInfo(base.filePath(name)).absolutePath(), base.absolutePath());
        QVERIFY(!DownloadQueue::safeFileStem(number).contains(u'/'));
        // A stem is the number's own: encoding it cannot give another number's.
        QVERIFY(DownloadQueue::safeFileStem(number) != DownloadQueue::safeFileStem(number + u"."_s));
        QVERIFY(DownloadQueue::safeFileStem(u"%2e"_s) != DownloadQueue::safeFileStem(u"."_s));
    }

    // The same over the wire: a served number that climbs out stays in.
    void climbingNumberStaysIn()
    {
        m_http->serve(u"/media/x.mp3"_s, m_body);
        DownloadQueue &queue = startQueue();
        const DownloadRecord climbing = message(u"../../escaped"_s, u"/media/x.mp3"_s);
        QVERIFY(queue.download(climbing));
        QTRY_COMPARE_WITH_TIMEOUT(queue.stateOf(climbing.url), int(DownloadQueue::Done), kTimeout);
        const QStringList files = filesInFolder();
        QCOMPARE(files.size(), 1);
        QVERIFY2(files.first().startsWith(u"%2E%2E%2F%2E%2E%2Fescaped-"_s), qPrintable(files.first()));
        QDirIterator all(m_dir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            const QString path = all.next();
            QVERIFY2(QFileInfo(path).absolutePath() == folder() || QFileInfo(path).fileName().startsWith(u"halvane.db"_s),
                     qPrintable(path));
        }
    }

    // What lies at the part file's name is not trusted: a link is not
    // followed out of the folder and a FIFO is not waited on. The download
    // fails with one console line, its notice and the reason that the folder
    // cannot be written; nothing outside the folder is written, and the
    // interface goes on meanwhile.
    void foreignPartFileFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a file outside") << u"link"_s;
        QTest::newRow("link to nowhere") << u"dangling link"_s;
        QTest::newRow("FIFO") << u"fifo"_s;
        QTest::newRow("folder") << u"folder"_s;
    }
    void foreignPartFileFails()
    {
        QFETCH(QString, kind);
        m_http->serve(u"/media/P1.mp3"_s, m_body);
        QVERIFY(QDir().mkpath(folder()));
        const QString part = QDir(folder()).filePath((fileOf(u"P1"_s) + u".part"_s));
        const QString outside = m_dir->filePath(u"outside.bin"_s);
        const QByteArray outsideBytes("not the recording");
        writeBytes(outside, outsideBytes);
        if (kind == u"link"_s) {
            QVERIFY(QFile::link(outside, part));
        } else if (kind == u"dangling link"_s) {
            QVERIFY(QFile::link(m_dir->filePath(u"made-outside.bin"_s), part));
        } else if (kind == u"fifo"_s) {
            QCOMPARE(::mkfifo(QFile::encodeName(part).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkpath(part));
        }
        FifoRescuer rescuer(part, std::chrono::milliseconds(3000));
        DownloadQueue &queue = startQueue();
        QSignalSpy failed(&queue, &DownloadQueue::failed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^the download of P1 failed: .*P1-[0-9a-f]{8}\\.mp3\\.part"_s));
        QTest::failOnWarning(QRegularExpression(u".*"_s));

        QVERIFY(queue.download(message(u"P1"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, kTimeout);
        QVERIFY2(!rescuer.rescued.load(), "the interface waited for a reader of the FIFO");
        QCOMPARE(failed.first().at(0).toString(), keyOf(urlOf(u"P1"_s)));
        QCOMPARE(queue.stateOf(urlOf(u"P1"_s)), int(DownloadQueue::Failed));
        QCOMPARE(queue.entry(urlOf(u"P1"_s))->reason, DownloadQueue::NotWritable);
        QCOMPARE(queue.localFile(urlOf(u"P1"_s)), std::nullopt);
        QCOMPARE(readBytes(outside), outsideBytes);
        QVERIFY(!QFileInfo::exists(m_dir->filePath(u"made-outside.bin"_s)));
        QVERIFY(!QFileInfo::exists(QDir(folder()).filePath(fileOf(u"P1"_s))));
        drain();
        QCOMPARE(rows().size(), 1);
        QCOMPARE(rows().first().state, DownloadRecord::failed);
        QCOMPARE(m_http->mediaRequests().size(), 0);
    }

    // The transcript is kept beside the recording, and removing the download
    // removes it too.
    void transcriptKeptBeside()
    {
        m_http->serve(u"/media/H1.mp3"_s, m_body);
        m_http->serve(u"/lrc/H1.lrc"_s, "[00:01.00]first line\n");
        m_http->serve(u"/lrc/H1-ext.lrc"_s, "[00:01.00]second text\n");
        DownloadQueue &queue = startQueue();
        QVERIFY(queue.download(message(u"H1"_s)));
        QVERIFY(waitDone(u"H1"_s));
        QCOMPARE(readBytes(queue.transcriptPath(u"H1"_s)), QByteArray("[00:01.00]first line\n"));
        QCOMPARE(readBytes(queue.transcriptExtPath(u"H1"_s)), QByteArray("[00:01.00]second text\n"));

        queue.remove(urlOf(u"H1"_s));
        QCOMPARE(filesInFolder(), QStringList());
        QCOMPARE(queue.stateOf(urlOf(u"H1"_s)), int(DownloadQueue::None));
    }

    // The Downloads page lists what has finished with its size and the
    // total; a removal there removes the download.
    void downloadsPage()
    {
        m_http->serve(u"/media/J1.mp3"_s, m_body);
        m_http->serve(u"/media/J2.mp3"_s, m_body.left(1572864 / 16));
        DownloadQueue &queue = startQueue();
        DownloadsScreen screen;
        screen.setDownloads(&queue);
        QCOMPARE(screen.model()->count(), 0);
        QVERIFY(queue.download(message(u"J1"_s)));
        QVERIFY(queue.download(message(u"J2"_s)));
        QVERIFY(waitDone(u"J1"_s));
        QVERIFY(waitDone(u"J2"_s));
        QCOMPARE(screen.model()->count(), 2);
        const QModelIndex first = screen.model()->index(0);
        QCOMPARE(first.data(DownloadListModel::TitleRole).toString(), u"Title of J1"_s);
        QCOMPARE(first.data(DownloadListModel::SizeTextRole).toString(), u"0.3 MB"_s);
        QCOMPARE(first.data(DownloadListModel::DateRole).toString(), QDate::currentDate().toString(u"yyyy-MM-dd"_s));
        QCOMPARE(screen.model()->index(1).data(DownloadListModel::SizeTextRole).toString(), u"0.1 MB"_s);
        QCOMPARE(screen.totalText(), u"0.4 MB"_s);

        screen.remove(0);
        QCOMPARE(screen.model()->count(), 1);
        QCOMPARE(screen.totalText(), u"0.1 MB"_s);
        QCOMPARE(filesInFolder(), QStringList{fileOf(u"J2"_s)});
    }

    // Each audio source has its own recording of a message: a kept one
    // plays only in place of that recording, the others of the number can
    // be kept beside it, and each then plays from its own file. (The
    // handler is given kept files as the program gives them.)
    void keptFileBelongsToItsRecording_data()
    {
        QTest::addColumn<QString>("kept");
        QTest::newRow("Chinese standard") << u"32k"_s;
        QTest::newRow("Chinese HD") << u"128k"_s;
        QTest::newRow("English") << u"32ke"_s;
    }
    void keptFileBelongsToItsRecording()
    {
        QFETCH(QString, kept);
        const QStringList sources{u"32k"_s, u"128k"_s, u"32ke"_s};
        const QString number = u"63-0317M"_s;
        QHash<QString, QByteArray> bodies;
        QList<MediaItem> items;
        for (const QString &source : sources) {
            bodies.insert(source, recordingBytes(20000 + 1000 * int(bodies.size()), quint32(bodies.size() + 1)));
            const QString path = u"/media/%1/%2.mp3"_s.arg(source, number);
            m_http->serve(path, bodies.value(source));
            MediaItem item = testing::mediaItem(source, m_http->url(path).toString());
            item.extras.insert(u"number"_s, number);
            items.append(item);
        }
        DownloadQueue &queue = startQueue();
        const auto keep = [&](const QString &source) {
            DownloadRecord record = message(number, u"/media/%1/%2.mp3"_s.arg(source, number));
            QVERIFY(queue.download(record));
            QTRY_COMPARE_WITH_TIMEOUT(queue.stateOf(record.url), int(DownloadQueue::Done), kTimeout);
        };
        keep(kept);

        MpvAudioPlayer::Options silent;
        silent.audioOutput = u"null"_s;
        MyAudioHandler handler(std::make_unique<MpvAudioPlayer>(silent));
        QCoro::waitFor(handler.initialize());
        handler.setLocalFiles([&queue](const MediaItem &item) { return queue.localFile(item.recording()); });
        const auto played = [&] {
            settle(handler.setNewPlaylist(items, 0));
            QStringList bodiesPlayed;
            const auto entries = handler.player().entries();
            for (int i = 0; i < entries.size(); ++i) {
                const QUrl url = entries.at(i).url;
                bodiesPlayed.append(url.isLocalFile() ? (readBytes(url.toLocalFile()) == bodies.value(sources.at(i))
                                                             ? u"own file"_s
                                                             : u"another file"_s)
                                                      : u"stream"_s);
            }
            return bodiesPlayed;
        };
        QStringList expected;
        for (const QString &source : sources) {
            expected.append(source == kept ? u"own file"_s : u"stream"_s);
        }
        QCOMPARE(played(), expected);

        for (const QString &source : sources) {
            if (source != kept) {
                keep(source);
            }
        }
        QCOMPARE(filesInFolder().size(), 3);
        QCOMPARE(played(), (QStringList{u"own file"_s, u"own file"_s, u"own file"_s}));
        settle(handler.customAction(u"dispose"_s));
    }

    // A catalogue's address and the same address percent-encoded, as a play
    // request carries it, name one recording.
    void recordingKeySpellings_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << u"http://h/media/32k/47-0412.mp3"_s;
        QTest::newRow("blanks") << u"http://h/media/32ke/the message 1.mp3"_s;
        QTest::newRow("Chinese") << u"http://h/media/32k/讲道 一.mp3"_s;
        QTest::newRow("query") << u"http://h/play?id=1&s=32k"_s;
    }
    void recordingKeySpellings()
    {
        QFETCH(QString, url);
        QCOMPARE(MediaItem::recordingKey(encodeFullUri(url)), MediaItem::recordingKey(url));
        QVERIFY(MediaItem::recordingKey(url) != MediaItem::recordingKey(url + u"x"_s));
    }

    // Rows and files kept by number alone are taken over without loss: a
    // finished file gets its recording's name and plays, a part file goes
    // on from where it was, and the resume positions of before are given the
    // recording of the catalogue held (the source they were made in).
    void earlierRowsAndFilesMoveOver()
    {
        m_store.reset();
        m_sql.reset();
        const QString own = m_dir->filePath(u"data/halvane.db"_s);
        try {
            const QList<Migration> before = userdata::migrations().mid(0, 4);
            QCOMPARE(before.constLast().version, 4);
            Connection db(own, before);
            db.ensureOpen();
            db.execute(u"INSERT INTO download(number, url, title, address, message_id, file, size, state, validator, "
                       u"added_at) VALUES ('M1', ?, 'First', 'Here', '3', 'M1.mp3', ?, 'done', NULL, 1000), "
                       u"('M2', ?, 'Second', NULL, '4', 'M2.mp3', 0, 'queued', NULL, 2000)"_s,
                       {urlOf(u"M1"_s), m_body.size(), urlOf(u"M2"_s)});
            db.execute(u"INSERT INTO resume_position VALUES ('M1', 90000, 5), ('M9', 40000, 6)"_s);
        } catch (const DbError &error) {
            QFAIL(qPrintable(error.message()));
        }
        QVERIFY(QDir().mkpath(folder()));
        writeBytes(QDir(folder()).filePath(u"M1.mp3"_s), m_body);
        writeBytes(QDir(folder()).filePath(u"M2.mp3.part"_s), m_body.left(1000));
        m_http->serve(u"/media/M2.mp3"_s, m_body);
        m_sql = std::make_unique<SqlManager>(m_dir->filePath(u"message_db.db"_s), own);
        m_store = std::make_unique<DownloadStore>(*m_sql);
        const QString m1 = urlOf(u"M1"_s);
        QVERIFY(settle(m_sql->transaction<int>(u"catalogue"_s, [m1](Connection &db) {
                    db.execute(u"INSERT INTO message(number, title, url) VALUES ('M1', 'First', ?)"_s, {m1});
                    return 0;
                })).ok());

        DownloadQueue &queue = startQueue();
        QCOMPARE(queue.stateOf(m1), int(DownloadQueue::Done));
        QCOMPARE(queue.localFile(m1), QUrl::fromLocalFile(pathOf(u"M1"_s)));
        QVERIFY(readBytes(pathOf(u"M1"_s)) == m_body);
        QVERIFY(waitDone(u"M2"_s));
        QCOMPARE(m_http->mediaRequests().first().range, QByteArray("bytes=1000-"));
        QVERIFY(readBytes(pathOf(u"M2"_s)) == m_body);
        QCOMPARE(filesInFolder(), (QStringList{fileOf(u"M1"_s), fileOf(u"M2"_s)}));
        drain();
        const auto kept = rows();
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept.at(0).recording, keyOf(m1));
        QCOMPARE(kept.at(0).file, fileOf(u"M1"_s));
        QCOMPARE(kept.at(0).title, u"First"_s);
        QCOMPARE(kept.at(1).state, DownloadRecord::done);

        LibraryStore library(*m_sql);
        QCOMPARE(settle(library.placeEarlierResumePositions()).value, std::optional<int>(1));
        QCOMPARE(*settle(library.resumePosition(u"M1"_s, keyOf(m1))).value, std::optional<qint64>(90000));
        QCOMPARE(*settle(library.resumePosition(u"M1"_s, QString())).value, std::optional<qint64>());
        // A number the catalogue lacks waits, without a recording.
        QCOMPARE(*settle(library.resumePosition(u"M9"_s, QString())).value, std::optional<qint64>(40000));
    }

    // Removed and asked again at once, while the first one still fetches
    // its transcript: the first one's end (its clean-up included) comes
    // before the second one starts, so the second one's part file and
    // finished file stay.
    void removeThenDownloadAgainAtOnce()
    {
        m_http->serve(u"/media/K1.mp3"_s, m_body);
        m_http->serve(u"/lrc/K1.lrc"_s, "[00:01.00]first line\n");
        m_http->hold = true;
        m_http->holdBytes = 3;
        m_http->holdPrefix = u"/lrc/"_s;
        DownloadQueue &queue = startQueue();
        const QString url = urlOf(u"K1"_s);
        QVERIFY(queue.download(message(u"K1"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(m_http->held(), QStringList{u"/lrc/K1.lrc"_s}, kTimeout);

        queue.remove(url);
        QVERIFY(queue.download(message(u"K1"_s)));
        // The second one's media is held half-sent, its part file written.
        m_http->holdPrefix = u"/"_s;
        m_http->holdBytes = 5000;
        QVERIFY(m_http->releaseOne());
        QTRY_COMPARE_WITH_TIMEOUT(m_http->held(), QStringList{u"/media/K1.mp3"_s}, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(pathOf(u"K1"_s) + u".part"_s).size(), 5000, kTimeout);
        m_http->hold = false;
        m_http->releaseAll();
        QVERIFY(waitDone(u"K1"_s));
        QVERIFY(readBytes(pathOf(u"K1"_s)) == m_body);
        QCOMPARE(readBytes(queue.transcriptPath(u"K1"_s)), QByteArray("[00:01.00]first line\n"));
        QCOMPARE(m_http->mediaRequests().size(), 2);
        QCOMPARE(m_http->mediaRequests().at(1).range, QByteArray());
    }

    // Paused while it runs or while it waits: the part file stays, the
    // pause outlives a restart, and resume goes on from the part file.
    void pauseKeepsThePartAndResumeGoesOn()
    {
        for (const QString &number : {u"L1"_s, u"L2"_s, u"L3"_s}) {
            m_http->serve(u"/media/%1.mp3"_s.arg(number), m_body);
        }
        m_http->hold = true;
        m_http->holdBytes = 4000;
        {
            DownloadQueue &queue = startQueue();
            for (const QString &number : {u"L1"_s, u"L2"_s, u"L3"_s}) {
                QVERIFY(queue.download(message(number)));
            }
            QTRY_COMPARE_WITH_TIMEOUT(m_http->held().size(), 2, kTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(queue.progressOf(urlOf(u"L1"_s)) > 0, kTimeout);
            queue.pause(urlOf(u"L1"_s)); // running
            queue.pause(urlOf(u"L3"_s)); // waiting
            QCOMPARE(queue.stateOf(urlOf(u"L1"_s)), int(DownloadQueue::Paused));
            QCOMPARE(queue.stateOf(urlOf(u"L3"_s)), int(DownloadQueue::Paused));
            QTRY_COMPARE_WITH_TIMEOUT(m_http->held(), QStringList{u"/media/L2.mp3"_s}, kTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(queue.runningCount(), 1, kTimeout);
            QCOMPARE(QFileInfo(pathOf(u"L1"_s) + u".part"_s).size(), 4000);
            m_queue.reset(); // quit
        }
        m_http->hold = false;
        const qsizetype before = m_http->mediaRequests().size();
        DownloadQueue &again = startQueue();
        QVERIFY(waitDone(u"L2"_s));
        QCOMPARE(again.stateOf(urlOf(u"L1"_s)), int(DownloadQueue::Paused));
        QCOMPARE(again.stateOf(urlOf(u"L3"_s)), int(DownloadQueue::Paused));
        QCOMPARE(QFileInfo(pathOf(u"L1"_s) + u".part"_s).size(), 4000);
        again.resume(urlOf(u"L1"_s));
        again.resume(urlOf(u"L3"_s));
        QVERIFY(waitDone(u"L1"_s));
        QVERIFY(waitDone(u"L3"_s));
        for (const QString &number : {u"L1"_s, u"L2"_s, u"L3"_s}) {
            QVERIFY(readBytes(pathOf(number)) == m_body);
        }
        const auto media = m_http->mediaRequests().mid(before);
        QCOMPARE(media.size(), 3);
        for (const auto &request : media) {
            if (request.path == u"/media/L1.mp3"_s) {
                QCOMPARE(request.range, QByteArray("bytes=4000-"));
            }
        }
    }

    // A download that has not finished when the program quits, paused,
    // failed or still waiting, shows after the next start what its part
    // file holds and the whole length its answer told, as it did before.
    void aRestartKeepsTheBytesSoFarAndTheLength_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("paused") << int(DownloadQueue::Paused);
        QTest::newRow("failed") << int(DownloadQueue::Failed);
        QTest::newRow("waiting") << int(DownloadQueue::Queued);
    }
    void aRestartKeepsTheBytesSoFarAndTheLength()
    {
        QFETCH(int, state);
        const qint64 held = 100000;
        m_http->serve(u"/media/R1.mp3"_s, m_body);
        m_http->hold = true;
        m_http->holdBytes = held;
        // Known before the server goes: a stopped one has no port.
        const QString url = urlOf(u"R1"_s);
        const QString part = pathOf(u"R1"_s) + u".part"_s;
        {
            DownloadQueue::Options options;
            options.maxRetries = 0;
            DownloadQueue &queue = startQueue(options);
            QVERIFY(queue.download(message(u"R1"_s)));
            QTRY_COMPARE_WITH_TIMEOUT(queue.entry(url)->received, held, kTimeout);
            QCOMPARE(queue.entry(url)->total, m_body.size());
            if (state == DownloadQueue::Paused) {
                queue.pause(url);
            } else if (state == DownloadQueue::Failed) {
                // The connection is cut and the server is gone: the retry
                // meets a refusal and the download fails.
                m_http->stop();
                QTRY_COMPARE_WITH_TIMEOUT(queue.stateOf(url), int(DownloadQueue::Failed), kTimeout);
            }
            QTRY_COMPARE_WITH_TIMEOUT(queue.runningCount(), 0 + (state == DownloadQueue::Queued), kTimeout);
            m_queue.reset(); // quit
        }
        drain();
        QCOMPARE(QFileInfo(part).size(), held);

        // Waiting: the space limit holds it back, so that it stays so.
        m_queue = std::make_unique<DownloadQueue>(*m_store, folder(), m_content.get(), DownloadQueue::Options{});
        if (state == DownloadQueue::Queued) {
            m_queue->setSpaceLimit(1000);
        }
        settle(m_queue->start());
        DownloadsScreen screen;
        screen.setDownloads(m_queue.get());
        QCOMPARE(m_queue->stateOf(url), state);
        QCOMPARE(m_queue->entry(url)->received, held);
        QCOMPARE(m_queue->entry(url)->total, m_body.size());
        QCOMPARE(screen.model()->count(), 1);
        const QModelIndex row = screen.model()->index(0);
        QCOMPARE(row.data(DownloadListModel::SizeTextRole).toString(), u"0.1 / 0.3 MB"_s);
        QCOMPARE(row.data(DownloadListModel::ProgressRole).toDouble(), double(held) / double(m_body.size()));
        QCOMPARE(m_queue->usedBytes(), held);
    }

    // A server that answers 5xx or stalls, a full disk, a folder that cannot
    // be written: the download fails with its reason, its part file stays
    // for a retry, what is kept is not touched; once the trouble is gone a
    // retry goes on from the part file.
    void failuresKeepThePart_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<int>("reason");
        QTest::newRow("5xx") << u"5xx"_s << int(DownloadQueue::ServerError);
        QTest::newRow("stall") << u"stall"_s << int(DownloadQueue::Stalled);
        QTest::newRow("full disk") << u"full disk"_s << int(DownloadQueue::DiskFull);
        QTest::newRow("folder not writable") << u"read-only"_s << int(DownloadQueue::NotWritable);
    }
    void failuresKeepThePart()
    {
        QFETCH(QString, trouble);
        QFETCH(int, reason);
        m_http->serve(u"/media/Z0.mp3"_s, m_body);
        m_http->serve(u"/media/Z1.mp3"_s, m_body);
        startQueue();
        QVERIFY(m_queue->download(message(u"Z0"_s)));
        QVERIFY(waitDone(u"Z0"_s));
        DownloadRecord record = message(u"Z1"_s);
        record.file = fileOf(u"Z1"_s);
        QVERIFY(settle(m_store->put(record)).value.value_or(false));
        const QByteArray part = m_body.left(1000);
        writeBytes(pathOf(u"Z1"_s) + u".part"_s, part);
        m_queue.reset();

        DownloadQueue::Options options;
        options.maxRetries = 1;
        std::optional<WriteLimit> limit;
        std::optional<ReadOnlyFolder> readOnly;
        if (trouble == u"5xx"_s) {
            m_http->statusOf.insert(u"/media/Z1.mp3"_s, "503 Service Unavailable");
        } else if (trouble == u"stall"_s) {
            m_http->hold = true;
            m_http->holdBytes = 0;
            options.stallTimeout = std::chrono::milliseconds(300);
        } else if (trouble == u"full disk"_s) {
            limit.emplace(100000);
        } else {
            readOnly.emplace(folder());
        }
        DownloadQueue &queue = startQueue(options);
        QSignalSpy failed(&queue, &DownloadQueue::failed);
        QTRY_COMPARE_WITH_TIMEOUT(queue.stateOf(record.url), int(DownloadQueue::Failed), kTimeout);
        QCOMPARE(int(queue.entry(record.url)->reason), reason);
        QCOMPARE(failed.size(), 1);
        limit.reset();
        readOnly.reset();
        const QByteArray left = readBytes(pathOf(u"Z1"_s) + u".part"_s);
        QVERIFY(left.size() >= part.size());
        QVERIFY(left == m_body.left(left.size()));
        QVERIFY(readBytes(pathOf(u"Z0"_s)) == m_body);
        QCOMPARE(queue.stateOf(urlOf(u"Z0"_s)), int(DownloadQueue::Done));
        drain();
        for (const DownloadRecord &row : rows()) {
            QCOMPARE(row.state, row.number == u"Z1"_s ? DownloadRecord::failed : DownloadRecord::done);
        }

        m_http->statusOf.clear();
        m_http->hold = false;
        m_http->releaseAll();
        const qsizetype before = m_http->mediaRequests().size();
        queue.resume(record.url);
        QVERIFY(waitDone(u"Z1"_s));
        QVERIFY(readBytes(pathOf(u"Z1"_s)) == m_body);
        QCOMPARE(m_http->mediaRequests().at(before).range, "bytes=" + QByteArray::number(left.size()) + '-');
    }

    // The page lists the whole queue: running with its progress, waiting,
    // paused, failed with its reason; a progress report redraws its row
    // alone; pause, resume and cancel go from the page to the queue.
    void downloadsPageShowsTheQueue()
    {
        for (const QString &number : {u"Q1"_s, u"Q2"_s, u"Q3"_s}) {
            m_http->serve(u"/media/%1.mp3"_s.arg(number), m_body);
        }
        m_http->hold = true;
        m_http->holdBytes = 6000;
        DownloadQueue &queue = startQueue();
        DownloadsScreen screen;
        screen.setDownloads(&queue);
        // Q0 is not on the server: it fails at once with that reason.
        QVERIFY(queue.download(message(u"Q0"_s, u"/media/gone.mp3"_s)));
        for (const QString &number : {u"Q1"_s, u"Q2"_s, u"Q3"_s}) {
            QVERIFY(queue.download(message(number)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_http->held().size(), 2, kTimeout);
        const auto stateAt = [&](int row) { return screen.model()->index(row).data(DownloadListModel::StateRole).toInt(); };
        QCOMPARE(screen.model()->count(), 4);
        QCOMPARE(stateAt(0), int(DownloadQueue::Failed));
        QCOMPARE(screen.model()->index(0).data(DownloadListModel::ReasonRole).toInt(), int(DownloadQueue::NotFound));
        QTRY_COMPARE_WITH_TIMEOUT(screen.model()->index(1).data(DownloadListModel::SizeTextRole).toString(),
                                  u"0.0 / 0.3 MB"_s, kTimeout);
        QCOMPARE(stateAt(1), int(DownloadQueue::Downloading));
        QVERIFY(screen.model()->index(1).data(DownloadListModel::ProgressRole).toDouble() > 0);
        QCOMPARE(stateAt(3), int(DownloadQueue::Queued));

        QSignalSpy resets(screen.model(), &QAbstractItemModel::modelReset);
        QSignalSpy rows(screen.model(), &QAbstractItemModel::dataChanged);
        screen.pause(1);
        QCOMPARE(stateAt(1), int(DownloadQueue::Paused));
        QTRY_COMPARE_WITH_TIMEOUT(stateAt(3), int(DownloadQueue::Downloading), kTimeout); // Q3 took its place
        QCOMPARE(resets.size(), 0);
        QVERIFY(rows.size() > 0);

        m_http->hold = false;
        m_http->releaseAll();
        screen.resume(1);
        QVERIFY(waitDone(u"Q1"_s));
        QVERIFY(waitDone(u"Q2"_s));
        QVERIFY(waitDone(u"Q3"_s));
        QCOMPARE(stateAt(1), int(DownloadQueue::Done));
        screen.remove(0); // a failed one is cancelled
        QCOMPARE(screen.model()->count(), 3);
        // A download gone or newly asked takes out or adds its row alone.
        QSignalSpy added(screen.model(), &QAbstractItemModel::rowsInserted);
        QVERIFY(queue.download(message(u"Q4"_s, u"/media/gone.mp3"_s)));
        QCOMPARE(screen.model()->count(), 4);
        QCOMPARE(added.size(), 1);
        QCOMPARE(screen.model()->index(3).data(DownloadListModel::NumberRole).toString(), u"Q4"_s);
        queue.remove(urlOf(u"Q1"_s));
        QCOMPARE(screen.model()->count(), 3);
        QCOMPARE(screen.model()->index(0).data(DownloadListModel::NumberRole).toString(), u"Q2"_s);
        QCOMPARE(resets.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(screen.model()->index(2).data(DownloadListModel::StateRole).toInt(),
                                  int(DownloadQueue::Failed), kTimeout);
        queue.remove(m_http->url(u"/media/gone.mp3"_s).toString());
        QCOMPARE(screen.model()->count(), 2);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(screen.usedText(), u"0.6 MB"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!screen.freeText().isEmpty(), kTimeout);
    }

    // A whole list is one batch: what is asked already is left out, and one
    // report comes at its end, with how many were kept.
    void aWholeListEndsOnce()
    {
        for (const QString &number : {u"W1"_s, u"W2"_s, u"W3"_s}) {
            m_http->serve(u"/media/%1.mp3"_s.arg(number), m_body);
        }
        DownloadQueue &queue = startQueue();
        QVERIFY(queue.download(message(u"W1"_s)));
        QVERIFY(waitDone(u"W1"_s));
        QSignalSpy ended(&queue, &DownloadQueue::batchFinished);
        QSignalSpy finished(&queue, &DownloadQueue::finishedDownload);
        const int batch = queue.downloadBatch({message(u"W1"_s), message(u"W2"_s), message(u"W3"_s),
                                               message(u"W4"_s, u"/media/gone.mp3"_s)});
        QVERIFY(batch > 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kTimeout);
        QCOMPARE(ended.first(), (QVariantList{batch, 2, 1}));
        QCOMPARE(finished.size(), 2);
        QCOMPARE(queue.downloadBatch({message(u"W2"_s)}), 0); // nothing new
    }

    // At the space limit new downloads wait, and say so; room made (a
    // removal, a higher limit) lets them go on.
    void theSpaceLimitHoldsNewDownloads()
    {
        for (const QString &number : {u"V1"_s, u"V2"_s, u"V3"_s}) {
            m_http->serve(u"/media/%1.mp3"_s.arg(number), m_body);
        }
        DownloadQueue &queue = startQueue();
        queue.setSpaceLimit(m_body.size());
        QVERIFY(queue.download(message(u"V1"_s)));
        QVERIFY(waitDone(u"V1"_s));
        QSignalSpy waiting(&queue, &DownloadQueue::waitingForSpaceChanged);
        QVERIFY(queue.download(message(u"V2"_s)));
        QVERIFY(queue.waitingForSpace());
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(queue.runningCount(), 0);
        QCOMPARE(queue.stateOf(urlOf(u"V2"_s)), int(DownloadQueue::Queued));

        queue.remove(urlOf(u"V1"_s));
        QVERIFY(!queue.waitingForSpace());
        QVERIFY(waitDone(u"V2"_s));
        QVERIFY(queue.download(message(u"V3"_s)));
        QVERIFY(queue.waitingForSpace());
        QCOMPARE(queue.stateOf(urlOf(u"V3"_s)), int(DownloadQueue::Queued));
        queue.setSpaceLimit(0);
        QVERIFY(!queue.waitingForSpace());
        QVERIFY(waitDone(u"V3"_s));
        QCOMPARE(m_http->mediaRequests().size(), 3);
    }

    // Two transfers that run slowly for a while with the page open: a row is
    // told of progress at most four times a second (and its state changes),
    // the rows that did not change are not told, and the list is never made
    // again for a progress report.
    void progressRedrawsItsRowAtMostFourTimesASecond()
    {
        QTemporaryDir media;
        QVERIFY(media.isValid());
        {
            QFile file(media.filePath(u"long.mp3"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(recordingBytes(2 * 1024 * 1024));
        }
        testing::LoopbackServer slow(media.path());
        DownloadQueue &queue = startQueue();
        DownloadsScreen screen;
        screen.classBegin();
        screen.setDownloads(&queue);
        screen.componentComplete();
        for (int i = 0; i < 5; ++i) {
            DownloadRecord record;
            record.number = u"P%1"_s.arg(i);
            // 100 ms apart, ten pieces a second for each transfer.
            QUrl url = slow.slowUrl(u"long.mp3"_s, 64 * 1024);
            url.setQuery(url.query() + u"&n=%1"_s.arg(i));
            record.url = url.toString();
            QVERIFY(queue.download(record));
        }
        QCOMPARE(screen.model()->count(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(queue.runningCount(), 2, kTimeout);

        QSignalSpy resets(screen.model(), &QAbstractItemModel::modelReset);
        QSignalSpy told(&queue, &DownloadQueue::changed);
        QHash<int, QList<qint64>> redrawn; // row → when
        QElapsedTimer clock;
        clock.start();
        bool oneRowEach = true;
        connect(screen.model(), &QAbstractItemModel::dataChanged, &screen,
                [&](const QModelIndex &top, const QModelIndex &bottom) {
                    oneRowEach = oneRowEach && top.row() == bottom.row();
                    redrawn[top.row()].append(clock.elapsed());
                });
        // Until both running rows have been redrawn for two seconds (or the
        // list was made again instead).
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() > 2200
                                     && ((redrawn.value(0).size() > 4 && redrawn.value(1).size() > 4) || !resets.isEmpty()),
                                 kTimeout);
        QCOMPARE(resets.size(), 0);
        QVERIFY(oneRowEach);
        QCOMPARE(QList<int>(redrawn.keyBegin(), redrawn.keyEnd()).size(), 2); // the waiting rows are left alone
        for (auto it = redrawn.cbegin(); it != redrawn.cend(); ++it) {
            const QList<qint64> &times = it.value();
            for (qsizetype i = 0; i < times.size(); ++i) {
                const auto end = std::upper_bound(times.begin() + i, times.end(), times.at(i) + 999);
                QVERIFY2(end - (times.begin() + i) <= 4,
                         qPrintable(u"row %1 redrawn %2 times within a second"_s.arg(it.key()).arg(end - (times.begin() + i))));
            }
        }
        QVERIFY(told.size() < 50); // not one report per piece received
    }

    // "Remove downloads once listened": a kept message marked listened keeps
    // its file while it plays and loses it once it ends (it completes, or
    // the next one becomes current); with the setting off (as it is at
    // first), or the message not marked, the file stays. Over the real
    // content server and a short recording played by libmpv without output.
    void listenedDownloadGoesOnceItEnds_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("listened");
        QTest::addColumn<bool>("next");
        QTest::addColumn<bool>("removed");
        QTest::newRow("on, listened, completes") << true << true << false << true;
        QTest::newRow("on, listened, the next one plays") << true << true << true << true;
        QTest::newRow("off at first, listened") << false << true << false << false;
        QTest::newRow("on, not listened") << true << false << true << false;
    }
    void listenedDownloadGoesOnceItEnds()
    {
        QFETCH(bool, on);
        QFETCH(bool, listened);
        QFETCH(bool, next);
        QFETCH(bool, removed);
        ContentServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // Two short recordings of the demo content, and the first one's length.
        QStringList numbers;
        qint64 lengthMs = 0;
        const QJsonArray pool = ContentServerProcess::demoManifest().value(u"pool"_s).toArray();
        for (const QJsonValue &value : pool) {
            const QJsonObject entry = value.toObject();
            if (entry.value(u"source"_s).toString() == u"32k"_s && entry.value(u"short"_s).toBool()) {
                if (numbers.isEmpty()) {
                    lengthMs = entry.value(u"durationMs"_s).toInteger();
                }
                numbers.append(entry.value(u"sampleNumbers"_s).toArray().first().toString());
            }
        }
        QVERIFY(numbers.size() >= 2 && lengthMs > 2000);
        m_content = std::make_unique<ContentServer>(server.baseUrl());
        const auto urlOfNumber = [&](const QString &number) {
            return server.baseUrl().toString() + u"/media/32k/"_s + number + u".mp3"_s;
        };
        const QString url = urlOfNumber(numbers.at(0));
        DownloadQueue &queue = startQueue();
        DownloadRecord record;
        record.number = numbers.at(0);
        record.url = url;
        QVERIFY(queue.download(record));
        QTRY_COMPARE_WITH_TIMEOUT(queue.stateOf(url), int(DownloadQueue::Done), kTimeout);
        const QString file = QDir(queue.folder()).filePath(DownloadQueue::mediaFileName(numbers.at(0), url));
        QVERIFY(QFileInfo(file).isFile());

        UserSettingsStore rules(*m_sql);
        QVERIFY(settle(rules.load()).ok());
        QVERIFY(!rules.removeListenedDownloads());
        if (on) {
            rules.setRemoveListenedDownloads(true);
            QTRY_VERIFY_WITH_TIMEOUT(rules.removeListenedDownloads(), kTimeout);
        }
        LibraryStore library(*m_sql);
        MpvAudioPlayer::Options silent;
        silent.audioOutput = u"null"_s;
        MyAudioHandler handler(std::make_unique<MpvAudioPlayer>(silent));
        QCoro::waitFor(handler.initialize());
        handler.setLocalFiles([&queue](const MediaItem &playing) { return queue.localFile(playing.recording()); });
        ListenedRemoval removal(handler, library, rules, queue);

        QList<MediaItem> items;
        for (const QString &number : numbers.first(next ? 2 : 1)) {
            MediaItem item = testing::mediaItem(number, urlOfNumber(number));
            item.extras.insert(u"number"_s, number);
            items.append(item);
        }
        settle(handler.setNewPlaylist(items, 0));
        handler.play();
        QVERIFY(QTest::qWaitFor(
            [&] { return handler.playbackState().playing && handler.position() > std::chrono::milliseconds(200); },
            kTimeout));
        QVERIFY(handler.player().entries().first().url.isLocalFile());

        // Marked listened while it plays (as the last seconds do), paused
        // and played on: the file stays.
        if (listened) {
            library.markListened(numbers.at(0));
        }
        settle(handler.pause());
        handler.play();
        QVERIFY(QTest::qWaitFor([&] { return handler.playbackState().playing; }, kTimeout));
        QVERIFY(settle(library.isListened(numbers.at(0))).value == listened);
        drain();
        QVERIFY(QFileInfo(file).isFile());
        QCOMPARE(queue.stateOf(url), int(DownloadQueue::Done));

        // It ends.
        if (next) {
            settle(handler.skipToNext());
            QTRY_VERIFY_WITH_TIMEOUT(handler.mediaItem() && handler.mediaItem()->number() == numbers.at(1), kTimeout);
        } else {
            settle(handler.seek(std::chrono::milliseconds(lengthMs - 700)));
            QTRY_VERIFY_WITH_TIMEOUT(handler.playbackState().processingState == ProcessingState::Completed, kTimeout);
        }
        if (removed) {
            QTRY_COMPARE_WITH_TIMEOUT(queue.stateOf(url), int(DownloadQueue::None), kTimeout);
            QVERIFY(!QFileInfo::exists(file));
            drain();
            QVERIFY(rows().isEmpty());
        } else {
            // Once every read it asked for has answered, nothing went.
            settle(library.isListened(numbers.at(0)));
            drain();
            QVERIFY(QFileInfo(file).isFile());
            QCOMPARE(queue.stateOf(url), int(DownloadQueue::Done));
        }
        settle(handler.customAction(u"dispose"_s));
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << u"0.0 MB"_s;
        QTest::newRow("rounds down") << qint64(1048576 + 52428) << u"1.0 MB"_s;
        QTest::newRow("rounds up") << qint64(1048576 + 52429) << u"1.1 MB"_s;
        QTest::newRow("large") << qint64(1024) * 1048576 * 3 << u"3072.0 MB"_s;
    }
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DownloadListModel::sizeText(bytes), text);
    }

    // What a download on its way says it has: of how much, once known.
    void partTexts_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing known") << qint64(0) << qint64(-1) << QString();
        QTest::newRow("length not told") << qint64(150000) << qint64(-1) << u"0.1 MB"_s;
        QTest::newRow("nothing yet of a length") << qint64(0) << qint64(300000) << u"0.0 / 0.3 MB"_s;
        QTest::newRow("part of a length") << qint64(12897485) << qint64(41943040) << u"12.3 / 40.0 MB"_s;
    }
    void partTexts()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QCOMPARE(DownloadListModel::partText(received, total), text);
    }

    // Listening on a train: a message downloaded from the real content
    // server plays from its file once that server is gone, and its
    // transcript is read from the copy kept with it.
    void playsOfflineWithTranscript()
    {
        ContentServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QString number;
        const QJsonArray pool = ContentServerProcess::demoManifest().value(u"pool"_s).toArray();
        for (const QJsonValue &value : pool) {
            const QJsonObject entry = value.toObject();
            if (entry.value(u"source"_s).toString() == u"32k"_s && !entry.value(u"transcript"_s).toString().isEmpty()) {
                number = entry.value(u"sampleNumbers"_s).toArray().first().toString();
                break;
            }
        }
        QVERIFY(!number.isEmpty());
        m_content = std::make_unique<ContentServer>(server.baseUrl());
        const QString url = server.baseUrl().toString() + u"/media/32k/"_s + number + u".mp3"_s;
        DownloadQueue &queue = startQueue();
        DownloadRecord record;
        record.number = number;
        record.url = url;
        QVERIFY(queue.download(record));
        QTRY_COMPARE_WITH_TIMEOUT(queue.stateOf(url), int(DownloadQueue::Done), kTimeout);
        QVERIFY(QFileInfo(queue.transcriptPath(number)).size() > 0);
        QCOMPARE(server.stop(), 0);

        MpvAudioPlayer::Options silent;
        silent.audioOutput = u"null"_s;
        MyAudioHandler handler(std::make_unique<MpvAudioPlayer>(silent));
        QCoro::waitFor(handler.initialize());
        handler.setLocalFiles([&queue](const MediaItem &playing) { return queue.localFile(playing.recording()); });
        MediaItem item = testing::mediaItem(u"1"_s, url);
        item.extras.insert(u"number"_s, number);
        settle(handler.setNewPlaylist({item}, 0));
        handler.play();
        QVERIFY(QTest::qWaitFor(
            [&] { return handler.playbackState().playing && handler.position() > std::chrono::milliseconds(200); },
            kTimeout));
        QVERIFY(handler.player().entries().first().url.isLocalFile());
        QVERIFY(handler.mediaItem()->url().startsWith(u"file:"_s));
        // It says which recording it is.
        QCOMPARE(handler.mediaItem()->recording(), MediaItem::recordingKey(url));
        settle(handler.customAction(u"dispose"_s));

        SettingsStore settings(*m_sql);
        PlayingLrc lrc(&settings, m_content.get());
        QTemporaryDir emptyCache;
        lrc.setCacheDirectory(emptyCache.path());
        lrc.setOfflineDirectory(queue.folder());
        QSignalSpy downloadEnded(&lrc, &PlayingLrc::downloadFinished);
        lrc.setNumber(number);
        QTRY_VERIFY_WITH_TIMEOUT(lrc.model()->transcript().lines.size() > 1, kTimeout);
        auto builder = LyricsModelBuilder::create();
        builder.bindLyricToMain(QString::fromUtf8(readBytes(queue.transcriptPath(number))));
        if (QFileInfo::exists(queue.transcriptExtPath(number))) {
            builder.bindLyricToExt(QString::fromUtf8(readBytes(queue.transcriptExtPath(number))));
        }
        QCOMPARE(lrc.model()->transcript(), builder.getModel());
        // The fresh copy cannot be had with the server gone; the kept one stays.
        QTRY_COMPARE_WITH_TIMEOUT(downloadEnded.size(), 1, kTimeout);
        QCOMPARE(downloadEnded.first().at(1).toBool(), false);
        QCOMPARE(lrc.model()->transcript(), builder.getModel());
    }
};

QTEST_GUILESS_MAIN(TestDownloads)
#include "tst_downloads.moc"
