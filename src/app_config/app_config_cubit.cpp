#include "app_config/app_config_cubit.h"

#include "common/detached.h"
#include "db_helpers/db_future.h"
#include "store/settings_store.h"
#include "common/guard.h"
#include "common/logging.h"

using namespace Qt::StringLiterals;

namespace halvane {

AppConfigCubit::AppConfigCubit(SettingsStore &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    connect(&m_settings, &SettingsStore::themeModeChanged, this, &AppConfigCubit::publish);
    connect(&m_settings, &SettingsStore::languageChanged, this, &AppConfigCubit::publish);
    // Both queries are issued here, in this order; the database answers them in order.
    runDetached(_getThemeMode(), u"themeMode"_s);
    runDetached(_getLanguage(), u"language"_s);
}

AppConfigCubit::~AppConfigCubit() = default;

AppConfig AppConfigCubit::state() const
{
    return AppConfig{themeModeFromText(m_settings.themeMode()), languageFromText(m_settings.language())};
}

void AppConfigCubit::publish()
{
    m_published = true;
    emit stateChanged(state());
}

void AppConfigCubit::publishFirst()
{
    if (!m_published) {
        publish();
    }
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
    // The store has published a different value; an equal one goes out here
    // the first time.
    if (self && stored) {
        publishFirst();
    }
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
    if (self && stored) {
        publishFirst();
    }
}

void AppConfigCubit::changeLanguage(const QString &language)
{
    // Published by the store at once, stored a moment later; the store prints
    // a failed write, and the value published at the request stays.
    runDetached(m_settings.writeLanguage(languageText(languageFromText(language))), u"storing the language"_s,
                lcConfig());
    publishFirst();
}

void AppConfigCubit::toggleThemeMode(const QString &mode)
{
    runDetached(m_settings.writeThemeMode(themeModeText(themeModeFromText(mode))), u"storing the theme mode"_s,
                lcConfig());
    publishFirst();
}

} // namespace halvane
