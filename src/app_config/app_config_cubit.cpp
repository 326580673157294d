#include "app_config/app_config_cubit.h"

#include "common/detached.h"
#include "db_helpers/db_future.h"
#include "store/settings_store.h"
#include "common/guard.h"
#include "common/logging.h"
#include "common/service_locator.h"

using namespace Qt::StringLiterals;

namespace halvane {

AppConfigCubit *AppConfigCubit::create(QQmlEngine *, QJSEngine *)
{
    return ServiceLocator::qmlInstance<AppConfigCubit>();
}

AppConfigCubit::AppConfigCubit(SettingsStore &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    // Both queries are issued here, in this order; the database answers them in order.
    runDetached(_getThemeMode(), u"themeMode"_s);
    runDetached(_getLanguage(), u"language"_s);
}

AppConfigCubit::~AppConfigCubit() = default;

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
    const Guard self(this);
    auto read = m_settings.readThemeMode();
    std::optional<QString> stored;
    try {
        stored = co_await std::move(read);
    } catch (const DbError &error) {
        if (self) {
            qCWarning(lcConfig).noquote() << u"reading the theme mode failed: "_s + error.message();
        }
        co_return;
    }
    if (!self || !stored) {
        co_return;
    }
    publish(m_state.copyWith(std::nullopt, themeModeFromText(*stored)));
}

QCoro::Task<> AppConfigCubit::_getLanguage()
{
    const Guard self(this);
    auto read = m_settings.readLanguage();
    std::optional<QString> stored;
    try {
        stored = co_await std::move(read);
    } catch (const DbError &error) {
        if (self) {
            qCWarning(lcConfig).noquote() << u"reading the language failed: "_s + error.message();
        }
        co_return;
    }
    if (!self || !stored) {
        co_return;
    }
    publish(m_state.copyWith(languageFromText(*stored)));
}

void AppConfigCubit::changeLanguage(const QString &language)
{
    const Language chosen = languageFromText(language);
    // Issued and not waited for: a failure is printed by the store.
    runDetached(m_settings.writeLanguage(languageText(chosen)), u"storing the language"_s, lcConfig());
    publish(m_state.copyWith(chosen));
}

void AppConfigCubit::toggleThemeMode(const QString &mode)
{
    const ThemeMode chosen = themeModeFromText(mode);
    runDetached(m_settings.writeThemeMode(themeModeText(chosen)), u"storing the theme mode"_s, lcConfig());
    publish(m_state.copyWith(std::nullopt, chosen));
}

} // namespace halvane
