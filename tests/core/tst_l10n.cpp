// Localized texts: table selection for locales, fallbacks, and the shared texts.
#include "generated/l10n.h"
#include "generated/localized_texts.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;

class TestL10n : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and returns the shared l10n state to its unloaded English
    // start, so a Chinese load in one test cannot leak into the next;
    // beforeTheFirstLoadEverythingIsEnglish depends on it.
    void init() { l10n::resetForTesting(); }

    void beforeTheFirstLoadEverythingIsEnglish()
    {
        // Before any load the current locale reads en_US, and a default-built S gives the English
        // texts.
        QCOMPARE(l10n::currentLocale(), u"en_US"_s);
        S s;
        QCOMPARE(s.AList(), u"Create a New List"_s);
        QCOMPARE(s.home_my(), u"My"_s);
    }

    // Every Chinese form (simplified, traditional or the bare language) expects the same table,
    // and both English regions share one. French is reported unsupported, yet load still returns
    // the English texts.
    void localeSelectsTable_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<QString>("home_my");
        QTest::newRow("zh_CN") << QLocale(u"zh_CN"_s) << true << u"我的"_s;
        QTest::newRow("zh_TW") << QLocale(u"zh_TW"_s) << true << u"我的"_s;
        QTest::newRow("zh_Hant") << QLocale(u"zh_Hant"_s) << true << u"我的"_s;
        QTest::newRow("zh") << QLocale(QLocale::Chinese) << true << u"我的"_s;
        QTest::newRow("en_US") << QLocale(u"en_US"_s) << true << u"My"_s;
        QTest::newRow("en_GB") << QLocale(u"en_GB"_s) << true << u"My"_s;
        QTest::newRow("fr falls back to English") << QLocale(u"fr"_s) << false << u"My"_s;
    }

    void localeSelectsTable()
    {
        QFETCH(QLocale, locale);
        QFETCH(bool, supported);
        QFETCH(QString, home_my);
        // Support and loading are checked apart. The French row shows that load falls back to
        // English even where isSupported is false.
        QCOMPARE(AppLocalizationDelegate().isSupported(locale), supported);
        const S s = AppLocalizationDelegate().load(locale);
        QCOMPARE(s.home_my(), home_my);
    }

    // The data expects a hyphen to become an underscore and a lower-case region to be upper-cased
    // ("zh-cn" gives "zh_CN"), with longer forms and a bare language left as given;
    // initializeMessages reports whether a table exists for the name.
    void localeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("canonical");
        QTest::addColumn<bool>("found");
        QTest::newRow("zh-cn") << "zh-cn" << "zh_CN" << true;
        QTest::newRow("en_us") << "en_us" << "en_US" << true;
        QTest::newRow("zh_Hant_TW keeps its long rest") << "zh_Hant_TW" << "zh_Hant_TW" << true;
        QTest::newRow("short name") << "zh" << "zh" << true;
        // "EN" is left unchanged by canonicalization and is still found.
        QTest::newRow("EN by its first two letters") << "EN" << "EN" << true;
        QTest::newRow("unknown") << "fr_FR" << "fr_FR" << false;
    }

    void localeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, canonical);
        QFETCH(bool, found);
        QCOMPARE(l10n::canonicalizedLocale(name), canonical);
        QCOMPARE(l10n::initializeMessages(name), found);
    }

    void bothTablesHoldEveryKey()
    {
        // The catalogue app's 79 texts and the accessibility names of our controls.
        QCOMPARE(l10n::keys().size(), 233);
        // lookup reads whichever table was loaded last, so this Chinese load makes the loop check
        // the Chinese table while englishText checks the English one.
        S::load(QLocale(QLocale::Chinese));
        for (const QString &key : l10n::keys()) {
            QVERIFY2(!l10n::englishText(key).isEmpty(), qPrintable(key));
            QVERIFY2(!l10n::lookup(key).isEmpty(), qPrintable(key));
        }
    }

    void sharedAndLiteralTexts()
    {
        // The two Chinese texts are read into locals before the English load below, so their
        // comparison does not depend on which table is current afterwards.
        S zh = S::load(QLocale(QLocale::Chinese));
        // languageSetting carries both languages in one text and reads the same in either table.
        QCOMPARE(zh.languageSetting(), u"语言Language"_s);
        QCOMPARE(zh.SKbps(), zh.SKbpsE());
        const QString zhListened = zh.DisNListen();
        const QString zhUnListen = zh.unListen();
        QCOMPARE(zh.EnterCode(), u"输入验证码"_s);
        QCOMPARE(zh.FDevice(), u"开启后，将跟随系统打开或关闭深色模式"_s);

        S en = S::load(QLocale(QLocale::English));
        QCOMPARE(en.languageSetting(), u"语言Language"_s);
        QCOMPARE(en.SKbps(), en.SKbpsE());
        // In English these two texts read the same, while in Chinese they must differ.
        QCOMPARE(en.DisNListen(), en.unListen());
        QVERIFY(zhListened != zhUnListen);
        QCOMPARE(en.EnterCode(), u"Enter Verification Vode"_s);
        QCOMPARE(en.OnButton(),
                 u"3.On the target device, enter the verification code and tap 'Download data' button"_s);
    }

    // Controls' accessibility names read in the window's language too.
    void accessibilityNamesInBothLanguages_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("close") << u"close"_s << u"Close"_s << u"关闭"_s;
        QTest::newRow("repeat off") << u"repeatOff"_s << u"Repeat off"_s << u"不循环"_s;
        QTest::newRow("mini player") << u"miniPlayer"_s << u"Mini player"_s << u"迷你播放器"_s;
        QTest::newRow("not found") << u"notFound"_s << u"Page not found"_s << u"页面不存在"_s;
        QTest::newRow("placeholder") << u"notAvailable"_s << u"Not available yet"_s << u"暂未开放"_s;
    }

    void accessibilityNamesInBothLanguages()
    {
        QFETCH(QString, key);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        // lookup follows the latest S::load in both directions, here from English to Chinese.
        S::load(QLocale(QLocale::English));
        QCOMPARE(l10n::lookup(key), english);
        S::load(QLocale(QLocale::Chinese));
        QCOMPARE(l10n::lookup(key), chinese);
    }

    void qmlTextsFollowTheLanguage()
    {
        LocalizedTexts texts(QLocale(QLocale::Chinese));
        QCOMPARE(texts.value(u"home_message"_s).toString(), u"信息"_s);
        // LocalizedTexts keeps its own locale. One setLocale emits languageChanged once, value
        // reads the new language at once, and switching back restores the Chinese text.
        QSignalSpy changed(&texts, &LocalizedTexts::languageChanged);
        texts.setLocale(QLocale(QLocale::English));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(texts.value(u"home_message"_s).toString(), u"Message"_s);
        texts.setLocale(QLocale(QLocale::Chinese));
        QCOMPARE(texts.value(u"home_message"_s).toString(), u"信息"_s);
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestL10n)
#include "tst_l10n.moc"
