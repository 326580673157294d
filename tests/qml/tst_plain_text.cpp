// Every text item of the views shows its text as it is: a Text, Label,
// TextEdit or TextArea declared in a view's source sets textFormat to
// PlainText itself (a PlainLabel does so for all its uses). Text from
// outside read as markup would draw pictures fetched from anywhere.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

class TestPlainText : public QObject
{
    Q_OBJECT

    // The source without its comments (a "//" inside a string, as in an
    // address, is kept).
    static QString withoutComments(const QString &source)
    {
        QString out;
        out.reserve(source.size());
        bool inString = false;
        QChar quote;
        for (qsizetype i = 0; i < source.size(); ++i) {
            const QChar c = source.at(i);
            if (inString) {
                out.append(c);
                if (c == u'\\' && i + 1 < source.size()) {
                    out.append(source.at(++i));
                } else if (c == quote) {
                    inString = false;
                }
            } else if (c == u'"' || c == u'\'') {
                inString = true;
                quote = c;
                out.append(c);
            } else if (source.mid(i, 2) == u"//"_s) {
                while (i < source.size() && source.at(i) != u'\n') {
                    ++i;
                }
                out.append(u'\n');
            } else if (source.mid(i, 2) == u"/*"_s) {
                const qsizetype end = source.indexOf(u"*/"_s, i + 2);
                i = end < 0 ? source.size() : end + 1;
            } else {
                out.append(c);
            }
        }
        return out;
    }

    // The text of the block that opens at `open` ('{'), its nested blocks
    // left out: the element's own bindings.
    static QString ownBindings(const QString &source, qsizetype open)
    {
        QString own;
        int depth = 0;
        for (qsizetype i = open; i < source.size(); ++i) {
            const QChar c = source.at(i);
            if (c == u'{') {
                ++depth;
            } else if (c == u'}') {
                if (--depth == 0) {
                    break;
                }
            } else if (depth == 1) {
                own.append(c);
            }
        }
        return own;
    }

    // "file:line Type" for each text item in `source` that leaves its format open.
    static QStringList unformatted(const QString &name, const QString &source)
    {
        static const QRegularExpression item(u"(?<![\\w.])(Text|Label|TextEdit|TextArea)\\s*\\{"_s);
        static const QRegularExpression plain(u"\\btextFormat\\s*:\\s*(Text|TextEdit)\\.PlainText\\b"_s);
        const QString code = withoutComments(source);
        QStringList found;
        for (auto it = item.globalMatch(code); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (!ownBindings(code, match.capturedEnd() - 1).contains(plain)) {
                found.append(u"%1:%2 %3"_s.arg(name).arg(code.left(match.capturedStart()).count(u'\n') + 1)
                                 .arg(match.captured(1)));
            }
        }
        return found;
    }

private slots:
    // The check itself: it finds what it is meant to find.
    void checkFindsUnformattedItems_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("found");
        QTest::newRow("label") << u"Item { Label { text: t } }"_s << 1;
        QTest::newRow("text as content item") << u"Button { contentItem: Text { text: t } }"_s << 1;
        QTest::newRow("inline component") << u"Item { component C: Label { text: t } }"_s << 1;
        QTest::newRow("format in a child only")
            << u"Label { text: t\n Text { textFormat: Text.PlainText } }"_s << 1;
        QTest::newRow("format in a comment") << u"Label { text: t // textFormat: Text.PlainText\n }"_s << 1;
        QTest::newRow("rich text") << u"Label { textFormat: Text.RichText }"_s << 1;
        QTest::newRow("plain") << u"Label { text: t; textFormat: Text.PlainText }"_s << 0;
        QTest::newRow("text edit") << u"TextEdit {\n textFormat: TextEdit.PlainText\n}"_s << 0;
        QTest::newRow("shared label") << u"Item { PlainLabel { text: t } }"_s << 0;
        QTest::newRow("enum, not an item") << u"Item { property int f: Text.PlainText }"_s << 0;
        QTest::newRow("address in a string") << u"Item { property string a: \"http://h/{\" }"_s << 0;
    }
    void checkFindsUnformattedItems()
    {
        QFETCH(QString, source);
        QFETCH(int, found);
        QCOMPARE(unformatted(u"t.qml"_s, source).size(), found);
    }

    void everyTextItemIsPlain()
    {
        QStringList found;
        int files = 0;
        QDirIterator it(QStringLiteral(HALVANE_QML_SOURCES), {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            ++files;
            found += unformatted(QDir(QStringLiteral(HALVANE_QML_SOURCES)).relativeFilePath(path),
                                 QString::fromUtf8(file.readAll()));
        }
        QVERIFY(files > 10);
        QVERIFY2(found.isEmpty(), qPrintable(u"text items without textFormat: Text.PlainText "
                                              "(use PlainLabel):\n"_s + found.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestPlainText)
#include "tst_plain_text.moc"
