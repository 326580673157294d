// AppConfigCubit: the theme mode and the language of the settings store seen
// as one AppConfig. It holds no value of its own: the store owns both (see
// SettingsStore), publishes a change at the request, and the cubit publishes
// the AppConfig again whenever either changes there. Created, it has the
// store read both; its two operations are requests to the store.
//
// Publication: a value equal to the current one is not published again, except
// for the very first publication after creation, which always goes out.
#pragma once

#include "app_config/app_config.h"

#include <QObject>
#include <QString>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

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
    // Starts reading the stored theme mode, then the stored language; waits for neither.
    explicit AppConfigCubit(SettingsStore &settings, QObject *parent = nullptr);
    ~AppConfigCubit() override;

    AppConfig state() const;
    QString themeModeName() const { return themeModeText(state().themeMode); }
    QString languageName() const { return languageText(state().language); }

    // "zh" stores and publishes zh; any other text en. The write is not waited for.
    Q_INVOKABLE void changeLanguage(const QString &language);
    // "system", "light", anything else dark. The write is not waited for.
    Q_INVOKABLE void toggleThemeMode(const QString &mode);

signals:
    // Once per publication.
    void stateChanged(const halvane::AppConfig &config);

private:
    // Publishes the store's values; `first` only while nothing has gone out.
    void publish();
    void publishFirst();
    QCoro::Task<> _getThemeMode();
    QCoro::Task<> _getLanguage();

    SettingsStore &m_settings;
    bool m_published = false;
};

} // namespace halvane
