// AppConfigCubit on a real database file: the first value, the two reads at
// creation, the changes and their writes, and when a value is published.
#include "app_config/app_config_cubit.h"
#include "app_config/toolkit_translations.h"
#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"
#include "store/settings_store.h"
#include "support/settle.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::settle;

Q_DECLARE_METATYPE(halvane::ThemeMode)
Q_DECLARE_METATYPE(halvane::Language)

class TestAppConfig : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<SettingsStore> m_settings;

    void store(int id, const QString &project, const QString &setup)
    {
        const auto written = settle(m_sql->insertByMap(u"settings"_s, {{u"id"_s, id}, {u"project"_s, project}, {u"setup"_s, setup}}));
        QVERIFY2(written.ok(), qPrintable(written.error));
    }

    QString stored(const QString &project)
    {
        const auto rows = settle(m_sql->queryByParams(u"settings"_s, u"project"_s, project));
        return rows.ok() && !rows.value->isEmpty() ? rows.value->first().value(u"setup"_s).toString() : QString();
    }

    // Lets every operation issued so far finish and deliver.
    void drain() { settle(m_sql->queryCount(u"settings"_s)); }

private slots:
    void init()
    {
        m_sql = std::make_unique<SqlManager>(m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + u".db"_s));
        m_settings = std::make_unique<SettingsStore>(*m_sql);
        QVERIFY(settle(m_sql->createDatabase()).ok());
    }
    void cleanup()
    {
        m_settings.reset();
        m_sql.reset();
    }

    void firstValueIsSystemAndChinese()
    {
        AppConfigCubit cubit(*m_settings);
        QSignalSpy published(&cubit, &AppConfigCubit::stateChanged);
        QCOMPARE(cubit.state(), (AppConfig{ThemeMode::System, Language::Zh}));
        QCOMPARE(cubit.themeModeName(), u"system"_s);
        QCOMPARE(cubit.languageName(), u"zh"_s);
        // An empty table: the reads publish nothing and the value stays.
        drain();
        QCOMPARE(published.count(), 0);
        QCOMPARE(cubit.state(), (AppConfig{ThemeMode::System, Language::Zh}));
    }

    void storedValuesAreRead_data()
    {
        QTest::addColumn<QString>("themeText");
        QTest::addColumn<QString>("languageText");
        QTest::addColumn<ThemeMode>("themeMode");
        QTest::addColumn<Language>("language");
        QTest::newRow("dark en") << u"dark"_s << u"en"_s << ThemeMode::Dark << Language::En;
        QTest::newRow("light zh") << u"light"_s << u"zh"_s << ThemeMode::Light << Language::Zh;
        QTest::newRow("system zh") << u"system"_s << u"zh"_s << ThemeMode::System << Language::Zh;
        QTest::newRow("other texts: dark, en") << u"Dark"_s << u"fr"_s << ThemeMode::Dark << Language::En;
        QTest::newRow("empty texts: dark, en") << QString() << QString() << ThemeMode::Dark << Language::En;
    }

    void storedValuesAreRead()
    {
        QFETCH(QString, themeText);
        QFETCH(QString, languageText);
        QFETCH(ThemeMode, themeMode);
        QFETCH(Language, language);
        store(2, settings::themeMode, themeText);
        store(3, settings::language, languageText);

        AppConfigCubit cubit(*m_settings);
        QSignalSpy published(&cubit, &AppConfigCubit::stateChanged);
        drain();
        QCOMPARE(cubit.state(), (AppConfig{themeMode, language}));
        // The theme mode is read first, then the language; each row publishes at
        // most once, and a stored value equal to the first value still goes out
        // the first time.
        QVERIFY(published.count() >= 1);
        QCOMPARE(published.first().first().value<AppConfig>().themeMode, themeMode);
        QCOMPARE(published.first().first().value<AppConfig>().language, Language::Zh);
        QCOMPARE(published.last().first().value<AppConfig>(), (AppConfig{themeMode, language}));
        const int expected = 1 + (language == Language::Zh ? 0 : 1);
        QCOMPARE(published.count(), expected);
    }

    void changesAreWrittenAndPublishedAtOnce_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("storedText");
        QTest::addColumn<QString>("themeModeName");
        QTest::addColumn<QString>("languageName");
        QTest::newRow("theme system") << u"theme"_s << u"system"_s << settings::themeMode << u"system"_s << u"system"_s << u"zh"_s;
        QTest::newRow("theme light") << u"theme"_s << u"light"_s << settings::themeMode << u"light"_s << u"light"_s << u"zh"_s;
        QTest::newRow("theme dark") << u"theme"_s << u"dark"_s << settings::themeMode << u"dark"_s << u"dark"_s << u"zh"_s;
        QTest::newRow("theme other text") << u"theme"_s << u"LIGHT"_s << settings::themeMode << u"dark"_s << u"dark"_s << u"zh"_s;
        QTest::newRow("language zh") << u"language"_s << u"zh"_s << settings::language << u"zh"_s << u"system"_s << u"zh"_s;
        QTest::newRow("language en") << u"language"_s << u"en"_s << settings::language << u"en"_s << u"system"_s << u"en"_s;
        QTest::newRow("language other text") << u"language"_s << u"zh_CN"_s << settings::language << u"en"_s << u"system"_s << u"en"_s;
    }

    void changesAreWrittenAndPublishedAtOnce()
    {
        QFETCH(QString, operation);
        QFETCH(QString, argument);
        QFETCH(QString, project);
        QFETCH(QString, storedText);
        QFETCH(QString, themeModeName);
        QFETCH(QString, languageName);
        for (const settings::Record &record : settings::seedList()) {
            store(record.id, record.project, record.setup);
        }
        AppConfigCubit cubit(*m_settings);
        drain();
        QSignalSpy published(&cubit, &AppConfigCubit::stateChanged);
        if (operation == u"theme"_s) {
            cubit.toggleThemeMode(argument);
        } else {
            cubit.changeLanguage(argument);
        }
        // Published before the write has reached the database.
        QCOMPARE(cubit.themeModeName(), themeModeName);
        QCOMPARE(cubit.languageName(), languageName);
        drain();
        QCOMPARE(stored(project), storedText);
        // Written by its fixed id: still one row for the key, at that id.
        const auto rows = settle(m_sql->queryByParams(u"settings"_s, u"project"_s, project));
        QCOMPARE(rows.value->size(), 1);
        QCOMPARE(rows.value->first().value(u"id"_s).toInt(), project == settings::themeMode ? 2 : 3);
        QCOMPARE(settle(m_sql->queryCount(u"settings"_s)).value.value_or(-1), 10);
        // The seeded values are system and zh: a change to those is equal to
        // the value already published and goes out to nobody.
        const bool same = themeModeName == u"system"_s && languageName == u"zh"_s;
        QCOMPARE(published.count(), same ? 0 : 1);
    }

    void equalValuesAreNotRepublished()
    {
        AppConfigCubit cubit(*m_settings);
        drain();
        QSignalSpy published(&cubit, &AppConfigCubit::stateChanged);
        // The first publication goes out even though it equals the first value.
        cubit.toggleThemeMode(u"system"_s);
        QCOMPARE(published.count(), 1);
        cubit.toggleThemeMode(u"system"_s);
        cubit.changeLanguage(u"zh"_s);
        QCOMPARE(published.count(), 1);
        cubit.toggleThemeMode(u"dark"_s);
        cubit.toggleThemeMode(u"anything"_s);
        QCOMPARE(published.count(), 2);
        cubit.changeLanguage(u"en"_s);
        cubit.changeLanguage(u"de"_s);
        QCOMPARE(published.count(), 3);
        QCOMPARE(cubit.state(), (AppConfig{ThemeMode::Dark, Language::En}));
        drain();
    }

    // A choice made while the reads of creation are still under way stays:
    // those reads answer with the rows as they were, and the choice decides.
    void aChoiceDuringTheFirstReadsStays()
    {
        for (const settings::Record &record : settings::seedList()) {
            store(record.id, record.project, record.setup);
        }
        AppConfigCubit cubit(*m_settings);
        cubit.toggleThemeMode(u"dark"_s);
        cubit.changeLanguage(u"en"_s);
        QSignalSpy published(&cubit, &AppConfigCubit::stateChanged);
        drain();
        QCOMPARE(cubit.state(), (AppConfig{ThemeMode::Dark, Language::En}));
        QCOMPARE(published.count(), 0);
        QCOMPARE(stored(settings::themeMode), u"dark"_s);
        QCOMPARE(stored(settings::language), u"en"_s);
    }

    // The store is the one owner: what it reads or stores for the theme mode
    // and the language is the cubit's value at once, whoever asked for it.
    void followsTheStore()
    {
        for (const settings::Record &record : settings::seedList()) {
            store(record.id, record.project, record.setup);
        }
        AppConfigCubit cubit(*m_settings);
        drain();
        QSignalSpy published(&cubit, &AppConfigCubit::stateChanged);
        QVERIFY(settle(m_settings->writeThemeMode(u"light"_s)).value.value_or(false));
        QCOMPARE(cubit.themeModeName(), u"light"_s);
        // Changed behind it (an import), then read again.
        store(3, settings::language, u"en"_s);
        QVERIFY(settle(m_settings->readLanguage()).ok());
        QCOMPARE(cubit.state(), (AppConfig{ThemeMode::Light, Language::En}));
        QCOMPARE(published.count(), 2);
        QCOMPARE(published.last().first().value<AppConfig>(), (AppConfig{ThemeMode::Light, Language::En}));
    }

    void failingQueryLeavesTheValue()
    {
        // A file that is not a database: every query fails.
        const QString path = m_dir.filePath(u"broken.db"_s);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        SqlManager broken(path);
        SettingsStore brokenSettings(broken);
        AppConfigCubit cubit(brokenSettings);
        QSignalSpy published(&cubit, &AppConfigCubit::stateChanged);
        settle(broken.queryCount(u"settings"_s));
        QCOMPARE(published.count(), 0);
        QCOMPARE(cubit.state(), (AppConfig{ThemeMode::System, Language::Zh}));
        // A change still shows although its write fails.
        cubit.toggleThemeMode(u"light"_s);
        QCOMPARE(cubit.themeModeName(), u"light"_s);
        settle(broken.queryCount(u"settings"_s));
        QCOMPARE(cubit.themeModeName(), u"light"_s);
    }

    // Qt's own control texts follow the language at once, also in bound
    // QML texts: Chinese from the start, English after a change, and back.
    void qtOwnTextsFollowTheLanguage()
    {
        AppConfigCubit cubit(*m_settings);
        drain();
        QQmlEngine engine;
        ToolkitTranslations translations(&engine, cubit);
        QQmlComponent component(&engine);
        component.setData("import QtQml\nQtObject { property string cancel: qsTranslate(\"QPlatformTheme\", \"Cancel\") }",
                          QUrl::fromLocalFile(m_dir.filePath(u"texts.qml"_s)));
        std::unique_ptr<QObject> texts(component.create());
        QVERIFY2(texts, qPrintable(component.errorString()));
        QVERIFY(translations.chineseInstalled());
        QCOMPARE(texts->property("cancel").toString(), u"取消"_s);

        cubit.changeLanguage(u"en"_s);
        QVERIFY(!translations.chineseInstalled());
        QCOMPARE(texts->property("cancel").toString(), u"Cancel"_s);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Cancel"_s);

        cubit.changeLanguage(u"zh"_s);
        QCOMPARE(texts->property("cancel").toString(), u"取消"_s);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"取消"_s);        // The writes, not waited for by the cubit, end before the store goes.
        drain();
    }

    void copyWithReplacesOnlyTheGivenFields()
    {
        const AppConfig base{ThemeMode::Light, Language::En};
        QCOMPARE(base.copyWith(), base);
        QCOMPARE(base.copyWith(Language::Zh), (AppConfig{ThemeMode::Light, Language::Zh}));
        QCOMPARE(base.copyWith(std::nullopt, ThemeMode::Dark), (AppConfig{ThemeMode::Dark, Language::En}));
        QVERIFY(base != base.copyWith(Language::Zh, ThemeMode::System));
    }
};

QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_app_config.moc"
