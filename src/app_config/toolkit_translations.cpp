/*
 * Keeps Qt's own control translators in step with the configured language. The constructor applies
 * the current language and then follows every state publication. apply() swaps the installed
 * catalogues only when the choice between Chinese and not-Chinese flips. The destructor uninstalls
 * whatever is still held in m_installed.
 */
#include "app_config/toolkit_translations.h"

#include "app_config/app_config_cubit.h"
#include "common/logging.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace halvane {

ToolkitTranslations::ToolkitTranslations(QQmlEngine *engine, AppConfigCubit &config, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    apply(config.state().language);
    connect(&config, &AppConfigCubit::stateChanged, this, [this](const AppConfig &state) { apply(state.language); });
}

ToolkitTranslations::~ToolkitTranslations()
{
    removeAll();
}

void ToolkitTranslations::removeAll()
{
    for (const auto &translator : m_installed) {
        QCoreApplication::removeTranslator(translator.get());
    }
    m_installed.clear();
}

void ToolkitTranslations::apply(Language language)
{
    const bool wantChinese = language == Language::Zh;
    // A publication that changes some other setting lands here and returns, so nothing is reloaded
    // and the engine is not retranslated.
    if (wantChinese == chineseInstalled()) {
        return;
    }
    removeAll();
    if (wantChinese) {
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        for (const QString &catalogue : {u"qtbase"_s, u"qtdeclarative"_s}) {
            auto translator = std::make_unique<QTranslator>();
            // A missing catalogue is logged and skipped. If both fail, m_installed stays empty,
            // chineseInstalled() stays false, and the next publication asking for Chinese tries
            // the load again.
            if (!translator->load(chinese, catalogue, u"_"_s, folder)) {
                qCInfo(lcConfig).noquote() << u"no Chinese texts for Qt's controls (%1_zh_CN.qm in %2)"_s.arg(catalogue, folder);
                continue;
            }
            QCoreApplication::installTranslator(translator.get());
            m_installed.push_back(std::move(translator));
        }
    }
    if (m_engine) {
        m_engine->retranslate();
    }
}

} // namespace halvane
