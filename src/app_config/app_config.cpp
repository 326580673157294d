/*
 * Converts the theme mode and language to and from their stored texts. Any unknown text falls back
 * to Dark or En.
 */
#include "app_config/app_config.h"

using namespace Qt::StringLiterals;

namespace halvane {

ThemeMode themeModeFromText(const QString &text)
{
    if (text == u"system"_s) {
        return ThemeMode::System;
    }
    if (text == u"light"_s) {
        return ThemeMode::Light;
    }
    // Empty and misspelled texts end here, as Dark.
    return ThemeMode::Dark;
}

QString themeModeText(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::System:
        return u"system"_s;
    case ThemeMode::Light:
        return u"light"_s;
    case ThemeMode::Dark:
        break;
    }
    return u"dark"_s;
}

Language languageFromText(const QString &text)
{
    // The comparison is exact, so "ZH" gives En.
    return text == u"zh"_s ? Language::Zh : Language::En;
}

QString languageText(Language language)
{
    return language == Language::Zh ? u"zh"_s : u"en"_s;
}

} // namespace halvane
