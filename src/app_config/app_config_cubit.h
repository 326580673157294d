// AppConfigCubit: holds the current AppConfig, fills it from the settings
// records when created, writes each change back and publishes every new value.
//
// Publication: a value equal to the current one is not published again, except
// for the very first publication after creation, which always goes out.
#pragma once

#include "app_config/app_config.h"

#include <QObject>
#include <QString>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace halvane {

class SettingsStore;

class AppConfigCubit : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString themeMode READ themeModeName NOTIFY stateChanged)
    Q_PROPERTY(QString language READ languageName NOTIFY stateChanged)
public:
    // The running program's instance (ServiceLocator); QML never owns it.
    static AppConfigCubit *create(QQmlEngine *, QJSEngine *);
    // Starts reading the stored theme mode, then the stored language; waits for neither.
    explicit AppConfigCubit(SettingsStore &settings, QObject *parent = nullptr);
    ~AppConfigCubit() override;

    AppConfig state() const { return m_state; }
    QString themeModeName() const { return themeModeText(m_state.themeMode); }
    QString languageName() const { return languageText(m_state.language); }

    // "zh" stores and publishes zh; any other text en. The write is not waited for.
    Q_INVOKABLE void changeLanguage(const QString &language);
    // "system", "light", anything else dark. The write is not waited for.
    Q_INVOKABLE void toggleThemeMode(const QString &mode);

signals:
    // Once per publication.
    void stateChanged(const halvane::AppConfig &config);

private:
    void publish(const AppConfig &config);
    QCoro::Task<> _getThemeMode();
    QCoro::Task<> _getLanguage();

    SettingsStore &m_settings;
    AppConfig m_state;
    bool m_published = false;
};

} // namespace halvane
