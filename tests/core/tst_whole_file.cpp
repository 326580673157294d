// Writing a file whole, on real files in a temporary folder: the new
// content arrives complete or not at all, whatever fails on the way, and
// nothing else is left in the folder.
#include "platform/whole_file.h"

#include "support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using halvane::platform::writeWholeFile;

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

class TestWholeFile : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    QStringList entries() const
    {
        return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::Name);
    }

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    // A new file is made; an existing one is replaced, keeping its
    // permissions; an empty content makes an empty file.
    void writesAndReplaces()
    {
        const QString file = path(u"data.json"_s);
        QString error;
        QVERIFY2(writeWholeFile(file, "first", &error), qPrintable(error));
        QCOMPARE(contentOf(file), QByteArray("first"));
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));

        const QByteArray large(3 * 1024 * 1024 + 7, 'x');
        QVERIFY2(writeWholeFile(file, large, &error), qPrintable(error));
        QVERIFY(contentOf(file) == large);
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0640));

        QVERIFY2(writeWholeFile(file, QByteArrayView(), &error), qPrintable(error));
        QCOMPARE(QFileInfo(file).size(), 0);
        QCOMPARE(entries(), QStringList{u"data.json"_s});
    }

    // Whatever fails, the file under the name is as it was, the reason is
    // given, and no new file is left beside it.
    void aFailureChangesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure");
        QTest::newRow("the disk fills (a file-size limit)") << u"data.json"_s << u"limit"_s;
        QTest::newRow("the folder is missing") << u"missing/data.json"_s << u"none"_s;
        QTest::newRow("a folder at the name") << u"folder"_s << u"none"_s;
    }
    void aFailureChangesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, failure);
        const QString file = path(name);
        QVERIFY(QDir().mkpath(path(u"folder"_s)));
        QVERIFY(writeWholeFile(path(u"data.json"_s), "the earlier content"));
        const QStringList before = entries();

        const QByteArray content(64 * 1024, 'n');
        QString error;
        bool written;
        {
            std::optional<halvane::testing::FileSizeLimit> limit;
            if (failure == u"limit"_s) {
                limit.emplace(1000);
            }
            written = writeWholeFile(file, content, &error);
        }
        QVERIFY(!written);
        QVERIFY2(error.contains(file), qPrintable(error));
        QCOMPARE(contentOf(path(u"data.json"_s)), QByteArray("the earlier content"));
        QVERIFY(QFileInfo(path(u"folder"_s)).isDir());
        QCOMPARE(entries(), before);
    }

    // A link at the name is replaced by the file; what it pointed to is
    // not written.
    void aLinkIsReplacedNotFollowed()
    {
        const QString target = path(u"target"_s);
        QVERIFY(writeWholeFile(target, "kept"));
        QVERIFY(QFile::link(target, path(u"link"_s)));
        QVERIFY(writeWholeFile(path(u"link"_s), "new"));
        QVERIFY(!QFileInfo(path(u"link"_s)).isSymLink());
        QCOMPARE(contentOf(path(u"link"_s)), QByteArray("new"));
        QCOMPARE(contentOf(target), QByteArray("kept"));
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "tst_whole_file.moc"
