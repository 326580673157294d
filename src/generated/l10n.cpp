/*
 * Keeps one process-wide registry of the text tables loaded so far, each under the locale name
 * that found it, and of the current locale name, all behind one mutex. S::load turns a QLocale
 * into a name, registers the first table that fits one of that name's candidates, and makes the
 * name current even when none fits. lookup walks the candidates of the current name in the same
 * order and uses the first registered table, falling back to the English text of the key.
 */
#include "generated/l10n.h"

#include <QHash>
#include <QMutex>

using namespace Qt::StringLiterals;

namespace halvane::l10n {

namespace {

#include "generated/messages_tables.inc"

// The mutex guards both fields, so loading a locale and looking up texts may happen on different
// threads.
struct Registry {
    QMutex mutex;
    QHash<QString, const QHash<QString, QString> *> tables;
    QString current = u"en_US"_s;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// Only the bare language names have tables; a full name such as "en_US" reaches one through its
// two-letter candidate.
const QHash<QString, QString> *tableNamed(const QString &name)
{
    if (name == u"en"_s) {
        return &englishTable();
    }
    if (name == u"zh"_s) {
        return &chineseTable();
    }
    return nullptr;
}

QStringList candidates(const QString &name)
{
    // Most specific first, e.g. "zh-cn" gives "zh-cn", "zh_CN", "zh"; duplicates such as "en_US"
    // twice cost only a second failed lookup.
    return {name, canonicalizedLocale(name), name.left(2).toLower()};
}

} // namespace

QString localeName(const QLocale &locale)
{
    // QLocale::name() yields e.g. "zh_CN"; for a locale without a territory the name is taken from
    // the language part only, e.g. "zh".
    const QStringList parts = locale.name().split(u'_');
    const QString language = parts.value(0);
    // A locale without a country (or with "C") is named by its language alone.
    if (locale.territory() == QLocale::AnyTerritory || parts.size() < 2 || parts.value(1).isEmpty()) {
        return canonicalizedLocale(language);
    }
    return canonicalizedLocale(language + u'_' + parts.value(1));
}

QString canonicalizedLocale(const QString &name)
{
    // Only a two-letter language followed by '-' or '_' is rewritten: "zh-cn" → "zh_CN", "zh-Hans"
    // → "zh_Hans" (four letters keep their case), while "en" and "fil_PH" stay as they are.
    if (name.size() >= 5 && (name.at(2) == u'-' || name.at(2) == u'_')) {
        QString rest = name.mid(3);
        if (rest.size() <= 3) {
            rest = rest.toUpper();
        }
        return name.left(2) + u'_' + rest;
    }
    return name;
}

bool initializeMessages(const QString &localeName)
{
    for (const QString &candidate : candidates(localeName)) {
        if (const auto *table = tableNamed(candidate)) {
            Registry &r = registry();
            QMutexLocker lock(&r.mutex);
            // The table is stored under the candidate that matched, e.g. "en" for "en_US", which
            // is the candidate lookup reaches for that current name.
            r.tables.insert(candidate, table);
            r.tables.insert(canonicalizedLocale(candidate), table);
            return true;
        }
    }
    return false;
}

QString currentLocale()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.current;
}

QString englishText(const QString &key)
{
    return englishTable().value(key);
}

QString lookup(const QString &key)
{
    const QHash<QString, QString> *table = nullptr;
    {
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        // The pointer is read under the lock and used after it; clearing the registry removes only
        // pointers, not the tables they point to.
        for (const QString &candidate : candidates(r.current)) {
            if ((table = r.tables.value(candidate))) {
                break;
            }
        }
    }
    if (table) {
        if (auto it = table->constFind(key); it != table->cend()) {
            return *it;
        }
    }
    // A key missing from the current table, or no table at all (current "fr_FR"), falls back to
    // English; an unknown key yields an empty string.
    return englishText(key);
}

const QStringList &keys()
{
    // The key macro expands each key into its string literal, so this list follows the table
    // order; built once on first call.
    static const QStringList all{
#define HALVANE_L10N_NAME(key) QStringLiteral(#key),
        HALVANE_L10N_KEYS(HALVANE_L10N_NAME)
#undef HALVANE_L10N_NAME
    };
    return all;
}

void resetForTesting()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.tables.clear();
    r.current = u"en_US"_s;
}

void setCurrentLocale(const QString &name)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.current = name;
}

} // namespace halvane::l10n

namespace halvane {

S S::load(const QLocale &locale)
{
    const QString name = l10n::localeName(locale);
    // The result is ignored: the name becomes current anyway and every lookup then falls back to
    // English.
    l10n::initializeMessages(name);
    l10n::setCurrentLocale(name);
    return S();
}

QList<QLocale> AppLocalizationDelegate::supportedLocales()
{
    return {QLocale(QLocale::English), QLocale(QLocale::Chinese)};
}

bool AppLocalizationDelegate::isSupported(const QLocale &locale) const
{
    // Only the language is checked, so "en_GB" or "zh_TW" are supported too.
    return locale.language() == QLocale::English || locale.language() == QLocale::Chinese;
}

} // namespace halvane
