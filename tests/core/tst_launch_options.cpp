// The command line: addresses, help, version and refusals.
#include "app_config/launch_options.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;

class TestLaunchOptions : public QObject
{
    Q_OBJECT

private slots:
    // An exitCode of -1 means parsing yields LaunchOptions; 0 (help, version) and 2 (refusals)
    // mean a LaunchExit. The text column is the expected openLocation for starting rows and a
    // fragment of the exit message otherwise.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode"); // -1: the program starts
        QTest::addColumn<QString>("contentServer");
        QTest::addColumn<QString>("mediaHost");
        QTest::addColumn<QString>("text");

        QTest::newRow("defaults") << QStringList{} << -1 << "http://127.0.0.1:8731" << "http://127.0.0.1:8731" << "";
        // Both value forms are accepted: the value as the next argument, and the value joined with
        // "=".
        QTest::newRow("both set") << QStringList{u"--content-server"_s, u"https://api.example.org"_s,
                                                 u"--media-host=http://media.example.org:9000"_s}
                                  << -1 << "https://api.example.org" << "http://media.example.org:9000" << "";
        QTest::newRow("help") << QStringList{u"--help"_s} << 0 << "" << "" << "--content-server <URL>";
        QTest::newRow("version") << QStringList{u"--version"_s} << 0 << "" << "" << "halvane 1.0.0";
        // Refused addresses, each with exit code 2: no scheme, an ftp scheme, a query part, and a
        // blank inside the host.
        QTest::newRow("no scheme") << QStringList{u"--content-server"_s, u"example.org"_s} << 2 << "" << ""
                                   << "--content-server needs an address";
        QTest::newRow("ftp") << QStringList{u"--media-host"_s, u"ftp://example.org"_s} << 2 << "" << ""
                             << "--media-host needs an address";
        QTest::newRow("with a query") << QStringList{u"--content-server"_s, u"http://h/?s=x"_s} << 2 << "" << ""
                                      << "needs an address";
        QTest::newRow("garbage") << QStringList{u"--content-server"_s, u"http://exa mple.org"_s} << 2 << "" << ""
                                 << "needs an address";
        QTest::newRow("missing value") << QStringList{u"--content-server"_s} << 2 << "" << "" << "Missing value";
        // --open takes a location that begins with "/"; without the slash the start is refused.
        QTest::newRow("open a location") << QStringList{u"--open"_s, u"/listenedTransfer"_s} << -1
                                         << "http://127.0.0.1:8731" << "http://127.0.0.1:8731" << "/listenedTransfer";
        QTest::newRow("open without a slash") << QStringList{u"--open=listenedTransfer"_s} << 2 << "" << ""
                                              << "--open needs a location";
        QTest::newRow("unknown option") << QStringList{u"--frobnicate"_s} << 2 << "" << "" << "Unknown option";
    }

    void renderer_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("renderer"); // -1: refused
        // Enum values are stored as int so that -1 can mark a refused value in the same column.
        QTest::newRow("default") << QStringList{} << int(LaunchOptions::Renderer::Auto);
        QTest::newRow("auto") << QStringList{u"--renderer=auto"_s} << int(LaunchOptions::Renderer::Auto);
        QTest::newRow("cpu") << QStringList{u"--renderer"_s, u"cpu"_s} << int(LaunchOptions::Renderer::Cpu);
        QTest::newRow("gpu") << QStringList{u"--renderer"_s, u"gpu"_s} << int(LaunchOptions::Renderer::Gpu);
        QTest::newRow("unknown") << QStringList{u"--renderer"_s, u"vulkan"_s} << -1;
    }
    void renderer()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, renderer);
        // The program name goes first in the list, ahead of the options under test.
        const auto parsed = parseLaunchOptions(QStringList{u"halvane"_s} + arguments);
        if (renderer < 0) {
            // std::get_if gives null when the variant holds LaunchOptions, so QVERIFY fails the
            // row cleanly instead of std::get throwing bad_variant_access.
            const auto *exit = std::get_if<LaunchExit>(&parsed);
            QVERIFY(exit);
            QCOMPARE(exit->code, 2);
            // The refusal lists the allowed values and quotes the rejected one.
            QVERIFY2(exit->text.contains(u"--renderer is auto, cpu or gpu, not \"vulkan\""_s), qPrintable(exit->text));
            return;
        }
        QCOMPARE(int(std::get<LaunchOptions>(parsed).renderer), renderer);
    }

    // The maker's web site of the About screen: a setting with its default.
    void makerSiteIsASetting()
    {
        const auto standard = parseLaunchOptions({u"halvane"_s});
        QCOMPARE(std::get<LaunchOptions>(standard).makerSite, u"https://halvane.org"_s);
        // Surrounding blanks are trimmed, and a value without a scheme is kept as given.
        const auto chosen = parseLaunchOptions({u"halvane"_s, u"--maker-site"_s, u" www.example.org "_s});
        QCOMPARE(std::get<LaunchOptions>(chosen).makerSite, u"www.example.org"_s);
    }

    // The help names the program "halvane", whatever name it was started by
    // (and whether or not an application object exists yet).
    void helpNamesTheProgram_data()
    {
        QTest::addColumn<QString>("program");
        // Three different argv[0] forms; the help must name halvane whichever path started it.
        QTest::newRow("installed") << "/usr/bin/halvane";
        QTest::newRow("renamed copy") << "/tmp/build-17/bin/halvane-test-copy";
        QTest::newRow("relative") << "./bin/h";
    }

    void helpNamesTheProgram()
    {
        QFETCH(QString, program);
        // Both the help and an unknown option's refusal must carry the usage line.
        for (const QString &option : {u"--help"_s, u"--no-such-option"_s}) {
            const auto result = parseLaunchOptions({program, option});
            const auto *exit = std::get_if<LaunchExit>(&result);
            QVERIFY(exit);
            const QString usage = u"Usage: halvane [options]\n"_s;
            // The usage line may open the text or follow an error line, so either position is
            // accepted.
            QVERIFY2(exit->text.startsWith(usage) || exit->text.contains(u"\n"_s + usage), qPrintable(exit->text));
            QVERIFY2(!exit->text.contains(program), qPrintable(exit->text));
            // Rules out a placeholder left unfilled in the usage.
            QVERIFY2(!exit->text.contains(u"<executable_name>"_s), qPrintable(exit->text));
        }
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, contentServer);
        QFETCH(QString, mediaHost);
        QFETCH(QString, text);
        // The same program-name handling as in renderer; the row's exitCode decides which
        // alternative the variant must hold.
        const auto result = parseLaunchOptions(QStringList{u"halvane"_s} + arguments);
        if (exitCode < 0) {
            const auto *options = std::get_if<LaunchOptions>(&result);
            QVERIFY(options);
            QCOMPARE(options->contentServer.toString(), contentServer);
            QCOMPARE(options->mediaHost.toString(), mediaHost);
            QCOMPARE(options->openLocation, text);
        } else {
            const auto *exit = std::get_if<LaunchExit>(&result);
            QVERIFY(exit);
            QCOMPARE(exit->code, exitCode);
            // Exit messages are matched by fragment, so wording around the fragment can change
            // without failing the row.
            QVERIFY2(exit->text.contains(text), qPrintable(exit->text));
        }
    }
};

QTEST_GUILESS_MAIN(TestLaunchOptions)
#include "tst_launch_options.moc"
