// Qt's own control texts (dialog buttons, context menus) in the interface
// language: Chinese loads Qt's zh_CN catalogues, English removes them. Each
// switch retranslates the engine so bound texts follow at once. It follows
// the configuration from its creation on.
#pragma once

#include "app_config/app_config.h"

#include <QObject>
#include <QTranslator>

#include <memory>
#include <vector>

class QQmlEngine;

namespace halvane {

class AppConfigCubit;

class ToolkitTranslations : public QObject
{
    Q_OBJECT
public:
    // Applies the configuration's language now and at each publication.
    ToolkitTranslations(QQmlEngine *engine, AppConfigCubit &config, QObject *parent = nullptr);
    ~ToolkitTranslations() override;

    void apply(Language language);
    bool chineseInstalled() const { return !m_installed.empty(); }

private:
    void removeAll();

    QQmlEngine *m_engine;
    std::vector<std::unique_ptr<QTranslator>> m_installed;
};

} // namespace halvane
