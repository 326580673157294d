// The program's look and language: one small immutable value.
#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace halvane {

enum class ThemeMode { System, Light, Dark };
enum class Language { Zh, En };

// "system" gives System, "light" gives Light, any other text Dark.
ThemeMode themeModeFromText(const QString &text);
QString themeModeText(ThemeMode mode);
// "zh" gives Zh, any other text En.
Language languageFromText(const QString &text);
// The language code, also the stored text: "zh" or "en".
QString languageText(Language language);

struct AppConfig {
    ThemeMode themeMode = ThemeMode::System;
    Language language = Language::Zh;

    AppConfig copyWith(std::optional<Language> newLanguage = std::nullopt,
                       std::optional<ThemeMode> newThemeMode = std::nullopt) const
    {
        return AppConfig{newThemeMode.value_or(themeMode), newLanguage.value_or(language)};
    }
    friend bool operator==(const AppConfig &, const AppConfig &) = default;
};

} // namespace halvane

Q_DECLARE_METATYPE(halvane::AppConfig)
