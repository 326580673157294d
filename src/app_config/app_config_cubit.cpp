#include "app_config/app_config_cubit.h"

#include "common/detached.h"
#include "common/logging.h"
#include "common/service_locator.h"
#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"

using namespace Qt::StringLiterals;

namespace halvane {

AppConfigCubit *AppConfigCubit::create(QQmlEngine *, QJSEngine *)
{
    return ServiceLocator::qmlInstance<AppConfigCubit>();
}

namespace {
constexpr int themeModeId = 2;
constexpr int languageId = 3;
} // namespace

AppConfigCubit::AppConfigCubit(SqlManager &sql, QObject *parent)
    : QObject(parent)
    , m_sql(sql)
{
    // Both queries are issued here, in this order; the database answers them in order.
    runDetached(_getThemeMode(), u"themeMode"_s);
    runDetached(_getLanguage(), u"language"_s);
}

AppConfigCubit::~AppConfigCubit()
{
    *m_alive = false;
}

void AppConfigCubit::publish(const AppConfig &config)
{
    if (m_published && config == m_state) {
        return;
    }
    m_published = true;
    m_state = config;
    emit stateChanged(m_state);
}

QCoro::Task<> AppConfigCubit::_getThemeMode()
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString table = u"settings"_s;
    const QString column = u"project"_s;
    auto query = m_sql.queryByParams(table, column, settings::themeMode);
    Rows rows;
    try {
        rows = co_await std::move(query);
    } catch (const DbError &error) {
        if (*alive) {
            qCWarning(lcConfig).noquote() << u"reading the theme mode failed: "_s + error.message();
        }
        co_return;
    }
    if (!*alive) {
        co_return;
    }
    for (const QVariantMap &row : std::as_const(rows)) {
        publish(m_state.copyWith(std::nullopt, themeModeFromText(row.value(u"setup"_s).toString())));
    }
}

QCoro::Task<> AppConfigCubit::_getLanguage()
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString table = u"settings"_s;
    const QString column = u"project"_s;
    auto query = m_sql.queryByParams(table, column, settings::language);
    Rows rows;
    try {
        rows = co_await std::move(query);
    } catch (const DbError &error) {
        if (*alive) {
            qCWarning(lcConfig).noquote() << u"reading the language failed: "_s + error.message();
        }
        co_return;
    }
    if (!*alive) {
        co_return;
    }
    for (const QVariantMap &row : std::as_const(rows)) {
        publish(m_state.copyWith(languageFromText(row.value(u"setup"_s).toString())));
    }
}

void AppConfigCubit::changeLanguage(const QString &language)
{
    const Language chosen = languageFromText(language);
    // Issued and dropped: a failure is printed by the future itself.
    m_sql.insertByMap(u"settings"_s, {{u"id"_s, languageId},
                                      {u"project"_s, settings::language},
                                      {u"setup"_s, languageText(chosen)}});
    publish(m_state.copyWith(chosen));
}

void AppConfigCubit::toggleThemeMode(const QString &mode)
{
    const ThemeMode chosen = themeModeFromText(mode);
    m_sql.insertByMap(u"settings"_s, {{u"id"_s, themeModeId},
                                      {u"project"_s, settings::themeMode},
                                      {u"setup"_s, themeModeText(chosen)}});
    publish(m_state.copyWith(std::nullopt, chosen));
}

} // namespace halvane
