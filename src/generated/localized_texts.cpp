/*
 * Copies the text of every key for a locale into the QML property map, and signals languageChanged
 * only when the loaded locale name differs from the previous one.
 */
#include "generated/localized_texts.h"

#include "generated/l10n.h"

namespace halvane {

LocalizedTexts::LocalizedTexts(const QLocale &locale, QObject *parent)
    : QQmlPropertyMap(this, parent)
{
    setLocale(locale);
}

void LocalizedTexts::setLocale(const QLocale &locale)
{
    AppLocalizationDelegate().load(locale);
    const QString name = l10n::currentLocale();
    for (const QString &key : l10n::keys()) {
        insert(key, l10n::lookup(key));
    }
    if (name != m_localeName) {
        m_localeName = name;
        emit languageChanged();
    }
}

} // namespace halvane
