// Editing the queue while a message plays: move, remove, play next, add to the
// end and clear upcoming, with and without shuffle, at the ends and around the
// playing entry. Each edit must leave the right play order and current entry,
// keep the playing entry playing (no reload), and be published once, as a
// change the list follows by moving, inserting or removing rows.
#include "audio_helpers/my_audio_handler.h"
#include "platform/fake_audio_player.h"
#include "support/media_items.h"
#include "support/settle.h"
#include "view/player/queue_list_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::settle;

namespace {

QString idsOf(const QList<MediaItem> &items)
{
    QStringList out;
    for (const MediaItem &media : items) {
        out.append(media.id);
    }
    return out.join(u' ');
}

// What a view of the list was told, one line per signal.
class ModelLog : public QObject
{
public:
    explicit ModelLog(QAbstractItemModel &model)
    {
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { lines.append(u"insert %1 %2"_s.arg(first).arg(last)); });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) { lines.append(u"remove %1 %2"_s.arg(first).arg(last)); });
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex &, int first, int, const QModelIndex &, int row) {
                    lines.append(u"move %1 %2"_s.arg(first).arg(row));
                });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { lines.append(u"reset"_s); });
    }
    QStringList lines;
};

} // namespace

class TestQueueEdits : public QObject
{
    Q_OBJECT

private slots:
    void edits_data()
    {
        QTest::addColumn<bool>("shuffled");
        QTest::addColumn<int>("current");   // queue position of the playing entry
        QTest::addColumn<QString>("edit");  // move, remove, next, add, clear
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<QString>("order"); // the play order afterwards
        QTest::addColumn<QString>("playing");
        QTest::addColumn<QString>("rows");  // what the list view was told ("" nothing)
        QTest::addColumn<QString>("nextUnshuffled"); // after shuffle off, what follows the playing one

        // Entries a b c d e; shuffled, the play order is c a e b d.
        QTest::newRow("move first to last") << false << 1 << "move" << 0 << 4 << "b c d e a" << "b" << "move 0 5" << "";
        QTest::newRow("move the playing one") << false << 1 << "move" << 1 << 3 << "a c d b e" << "b" << "move 1 4" << "";
        QTest::newRow("move last to first") << false << 2 << "move" << 4 << 0 << "e a b c d" << "c" << "move 4 0" << "";
        QTest::newRow("move out of range") << false << 0 << "move" << 0 << 5 << "a b c d e" << "a" << "" << "";
        QTest::newRow("remove before playing") << false << 2 << "remove" << 0 << 0 << "b c d e" << "c" << "remove 0 0" << "";
        QTest::newRow("remove last") << false << 2 << "remove" << 4 << 0 << "a b c d" << "c" << "remove 4 4" << "";
        QTest::newRow("remove playing") << false << 2 << "remove" << 2 << 0 << "a b d e" << "d" << "remove 2 2" << "";
        QTest::newRow("remove playing at end") << false << 4 << "remove" << 4 << 0 << "a b c d" << "d" << "remove 4 4" << "";
        QTest::newRow("play next") << false << 2 << "next" << 0 << 0 << "a b c x d e" << "c" << "insert 3 3" << "";
        QTest::newRow("play next at end") << false << 4 << "next" << 0 << 0 << "a b c d e x" << "e" << "insert 5 5" << "";
        QTest::newRow("add") << false << 0 << "add" << 0 << 0 << "a b c d e x" << "a" << "insert 5 5" << "";
        QTest::newRow("clear upcoming") << false << 2 << "clear" << 0 << 0 << "a b c" << "c" << "remove 3 4" << "";
        QTest::newRow("clear upcoming at end") << false << 4 << "clear" << 0 << 0 << "a b c d e" << "e" << "" << "";

        QTest::newRow("shuffled move") << true << 1 << "move" << 0 << 4 << "a e b d c" << "a" << "move 0 5" << "b";
        QTest::newRow("shuffled move playing") << true << 1 << "move" << 1 << 0 << "a c e b d" << "a" << "move 1 0" << "b";
        QTest::newRow("shuffled remove playing") << true << 1 << "remove" << 1 << 0 << "c e b d" << "e" << "remove 1 1" << "";
        QTest::newRow("shuffled remove first playing") << true << 0 << "remove" << 0 << 0 << "a e b d" << "a" << "remove 0 0" << "b";
        QTest::newRow("shuffled play next") << true << 1 << "next" << 0 << 0 << "c a x e b d" << "a" << "insert 2 2" << "x";
        QTest::newRow("shuffled play next at end") << true << 4 << "next" << 0 << 0 << "c a e b d x" << "d" << "insert 5 5" << "x";
        QTest::newRow("shuffled add") << true << 2 << "add" << 0 << 0 << "c a e b d x" << "e" << "insert 5 5" << "";
        QTest::newRow("shuffled clear upcoming") << true << 2 << "clear" << 0 << 0 << "c a e" << "e" << "remove 3 4" << "";
    }

    void edits()
    {
        QFETCH(bool, shuffled);
        QFETCH(int, current);
        QFETCH(QString, edit);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(QString, order);
        QFETCH(QString, playing);
        QFETCH(QString, rows);
        QFETCH(QString, nextUnshuffled);

        auto owned = std::make_unique<FakeAudioPlayer>();
        FakeAudioPlayer &player = *owned;
        MyAudioHandler handler(std::move(owned));
        QVERIFY(settle(handler.initialize()).ok());
        QList<MediaItem> items;
        for (const QString &id : {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}) {
            items.append(testing::mediaItem(id));
        }
        QVERIFY(settle(handler.setNewPlaylist(items, 0)).ok());
        if (shuffled) {
            QVERIFY(player.setShuffleOrder({2, 0, 4, 1, 3}));
            player.setShuffleModeEnabled(true);
        }
        QVERIFY(settle(handler.skipToQueueItem(current)).ok());
        QVERIFY(settle(handler.play()).ok());
        player.setPosition(std::chrono::seconds(42));
        QCOMPARE(handler.mediaItem()->id, idsOf(handler.queue()).split(u' ').at(current));

        QueueListModel model;
        model.setPublisher(&handler);
        ModelLog log(model);
        QSignalSpy published(&handler, &MyAudioHandler::queueChanged);
        player.clearCalls();

        const QList<MediaItem> x{testing::mediaItem(u"x"_s)};
        if (edit == u"move"_s) {
            handler.moveQueueItem(a, b);
        } else if (edit == u"remove"_s) {
            handler.removeQueueItem(a);
        } else if (edit == u"next"_s) {
            handler.insertNext(x);
        } else if (edit == u"add"_s) {
            handler.appendToQueue(x);
        } else {
            handler.clearUpcoming();
        }

        QCOMPARE(idsOf(handler.queue()), order);
        QVERIFY(handler.mediaItem());
        QCOMPARE(handler.mediaItem()->id, playing);
        QCOMPARE(idsOf(handler.queue()).split(u' ').at(handler.queuePosition()), playing);
        // Published once, or not at all when nothing changed.
        QCOMPARE(published.size(), rows.isEmpty() ? 0 : 1);
        QCOMPARE(log.lines.join(u", "_s), rows);
        // The list is the queue, the playing row marked.
        QCOMPARE(idsOf(model.items()), order);
        QCOMPARE(model.currentRow(), handler.queuePosition());
        QVERIFY(model.data(model.index(model.currentRow()), QueueListModel::PlayingRole).toBool());
        // The player played on: nothing reloaded or stopped it.
        QVERIFY(player.playing());
        const QStringList calls = player.calls().filter(u"removeAt"_s, Qt::CaseSensitive);
        QCOMPARE(player.calls(), calls);
        const bool playingRemoved = edit == u"remove"_s && a == current;
        QCOMPARE(player.position(), playingRemoved ? std::chrono::microseconds(0) : std::chrono::seconds(42));

        if (!nextUnshuffled.isEmpty()) {
            player.setShuffleModeEnabled(false);
            const QStringList plain = idsOf(handler.queue()).split(u' ');
            QCOMPARE(plain.value(handler.queuePosition() + 1), nextUnshuffled);
        }
    }

    // Removing the only entry empties the queue and the list.
    void removeTheOnlyEntry()
    {
        auto owned = std::make_unique<FakeAudioPlayer>();
        MyAudioHandler handler(std::move(owned));
        QVERIFY(settle(handler.initialize()).ok());
        QVERIFY(settle(handler.setNewPlaylist({testing::mediaItem(u"a"_s)}, 0)).ok());
        QueueListModel model;
        model.setPublisher(&handler);
        ModelLog log(model);
        handler.removeQueueItem(0);
        QVERIFY(handler.queue().isEmpty());
        QVERIFY(!handler.mediaItem());
        QCOMPARE(log.lines, QStringList{u"remove 0 0"_s});
        QCOMPARE(model.currentRow(), -1);
    }
};

QTEST_GUILESS_MAIN(TestQueueEdits)
#include "tst_queue_edits.moc"
