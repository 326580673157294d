#include "NginxMap.h"

#include "Catalogue.h"

#include <QString>

namespace halvane::server {

namespace {

// A quoted nginx string that holds the decoded request path: no quotes,
// backslashes, blanks or control bytes (bytes of UTF-8 are fine).
bool safeKey(const QByteArray &path)
{
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7f || c == '"' || c == '\\' || c == ';' || c == '{' || c == '}')
            return false;
    }
    return !path.isEmpty();
}

// A file path inside the content directory that nginx takes as it is: map
// values may name variables, so only plain path characters.
bool safeFile(const QString &file)
{
    if (file.isEmpty() || file.startsWith(u'/') || file.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : file) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '_' || u == '-' || u == '/';
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

bool nginxMediaMap(const std::string &contentDir, std::string *map, std::vector<std::string> *skipped,
                   std::string *error)
{
    map->clear();
    auto add = [&](const QString &path, const QString &file) {
        const QByteArray key = path.toUtf8();
        if (!safeKey(key) || !safeFile(file)) {
            skipped->push_back(key.toStdString());
            return;
        }
        *map += "\"" + key.toStdString() + "\" \"/" + file.toStdString() + "\";\n";
    };
    for (const AudioSource &source : kAudioSources) {
        QString message;
        const QString file = QString::fromStdString(contentDir) + QStringLiteral("/catalogue/")
            + QLatin1String(source.key) + QStringLiteral(".json");
        const auto catalogue = Catalogue::load(file, &message);
        if (!catalogue) {
            *error = message.toStdString();
            return false;
        }
        for (const CatalogueEntry &e : catalogue->entries()) {
            add(QStringLiteral("/media/") + QLatin1String(source.key) + u'/' + e.number + QStringLiteral(".mp3"),
                e.audio);
            if (source.key == std::string_view(kTranscriptSource)) {
                if (!e.transcript.isEmpty())
                    add(QStringLiteral("/lrc/") + e.number + QStringLiteral(".lrc"), e.transcript);
                if (!e.extension.isEmpty())
                    add(QStringLiteral("/lrc/") + e.number + QStringLiteral("-ext.lrc"), e.extension);
            }
        }
    }
    return true;
}

} // namespace halvane::server
