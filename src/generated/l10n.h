// Localized texts: the two text tables (English and Chinese), the rules that
// pick a table for a locale, and the accessor S with one text per key.
#pragma once

#include "generated/l10n_keys.h"

#include <QLocale>
#include <QString>
#include <QStringList>

namespace halvane::l10n {

// The name a locale is loaded under: "zh", "en_US", …
QString localeName(const QLocale &locale);
// zh-cn → zh_CN; names of another shape stay as they are.
QString canonicalizedLocale(const QString &name);
// Picks and registers the table for a locale name; false when none fits.
bool initializeMessages(const QString &localeName);
// The locale name loaded last ("en_US" before the first load).
QString currentLocale();
// The text of a key for the current locale, or its English text.
QString lookup(const QString &key);
// The English text of a key (empty for an unknown key).
QString englishText(const QString &key);
// Every key, in table order.
const QStringList &keys();
// Makes a name the current locale name.
void setCurrentLocale(const QString &name);
// Forgets every registered table and the current locale; for tests.
void resetForTesting();

} // namespace halvane::l10n

namespace halvane {

// Stateless accessor: one method per key, yielding the text for the current locale.
class S
{
public:
    // Loads the texts for a locale and yields a new accessor.
    static S load(const QLocale &locale);

#define HALVANE_L10N_ACCESSOR(key) \
    QString key() const { return l10n::lookup(QStringLiteral(#key)); }
    HALVANE_L10N_KEYS(HALVANE_L10N_ACCESSOR)
#undef HALVANE_L10N_ACCESSOR
};

// The loader the root view registers: English and Chinese, any country or script.
class AppLocalizationDelegate
{
public:
    static QList<QLocale> supportedLocales();
    bool isSupported(const QLocale &locale) const;
    S load(const QLocale &locale) const { return S::load(locale); }
    bool shouldReload(const AppLocalizationDelegate &) const { return false; }
};

} // namespace halvane
