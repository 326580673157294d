/*
 * Reads one audio source's catalogue file into a vector of entries plus a hash from catalogue
 * number to vector index, and writes the entries back out as the public list JSON with absolute
 * addresses. Only load fills a Catalogue; find uses the hash, while listJson walks the vector in
 * file order. mediaUrl and transcriptUrl build the addresses that the list and the transcript
 * answer hand out.
 */
#include "Catalogue.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace halvane::server {

std::optional<Catalogue> Catalogue::load(const QString &file, QString *error)
{
    Catalogue catalogue;
    QFile f(file);
    // A missing file is not an error: the source simply has no entries.
    if (!f.exists())
        return catalogue;
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    // An unparsable file also fails this check, so parseError names the cause.
    if (!doc.isObject() || !doc.object().value(u"entries").isArray()) {
        *error = QStringLiteral("%1 is not a catalogue (%2)").arg(file, parseError.errorString());
        return std::nullopt;
    }
    const QJsonArray entries = doc.object().value(u"entries").toArray();
    catalogue.m_entries.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject o = entries.at(i).toObject();
        auto text = [&](QStringView key) { return o.value(key).toString(); };
        CatalogueEntry e;
        const QJsonValue id = o.value(u"id");
        // A value that toInteger cannot turn into an integer, such as text or a missing id, gives
        // -1, which the check below refuses.
        e.id = id.toInteger(-1);
        e.number = text(u"number");
        e.title = text(u"title");
        e.year = text(u"year");
        e.audio = text(u"audio");
        e.transcript = text(u"transcript");
        e.extension = text(u"extension");
        const QJsonValue address = o.value(u"address");
        // A value that is neither text nor null, such as a number, stays Absent and is left out of
        // the list.
        if (address.isString()) {
            e.addressState = CatalogueEntry::Address::Text;
            e.address = address.toString();
        } else if (address.isNull()) {
            e.addressState = CatalogueEntry::Address::Null;
        }
        // Title and year must be strings but may be empty; number and audio must not be empty.
        if (!id.isDouble() || e.id < 0 || e.number.isEmpty() || !o.value(u"title").isString()
            || !o.value(u"year").isString() || e.audio.isEmpty()) {
            *error = QStringLiteral("%1: entry %2 lacks id, number, title, year or audio").arg(file).arg(i);
            return std::nullopt;
        }
        // With a repeated number the hash keeps the later index, so find returns the later entry,
        // while listJson still lists both.
        catalogue.m_byNumber.insert(e.number, int(catalogue.m_entries.size()));
        catalogue.m_entries.push_back(std::move(e));
    }
    return catalogue;
}

const CatalogueEntry *Catalogue::find(const QString &number) const
{
    const auto it = m_byNumber.constFind(number);
    // The pointer points into m_entries, so it lives only as long as this Catalogue.
    return it == m_byNumber.cend() ? nullptr : &m_entries[*it];
}

QByteArray Catalogue::listJson(const QString &baseUrl, const QString &sourceKey) const
{
    QJsonArray list;
    for (const CatalogueEntry &e : m_entries) {
        QJsonObject o{
            {"id", e.id},
            {"number", e.number},
            {"title", e.title},
            {"year", e.year},
            {"url", mediaUrl(baseUrl, sourceKey, e.number)},
        };
        // Keeps the file's three cases apart: a text address, an explicit null, or no address
        // member at all.
        if (e.addressState == CatalogueEntry::Address::Text)
            o.insert("address", e.address);
        else if (e.addressState == CatalogueEntry::Address::Null)
            o.insert("address", QJsonValue::Null);
        list.append(o);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QString mediaUrl(const QString &baseUrl, const QString &sourceKey, const QString &number)
{
    return baseUrl + QStringLiteral("/media/") + sourceKey + u'/'
        + QString::fromLatin1(QUrl::toPercentEncoding(number)) + QStringLiteral(".mp3");
}

QString transcriptUrl(const QString &baseUrl, const QString &number, bool extension)
{
    // The "-ext" suffix is what serveTranscript strips to find the extension file.
    return baseUrl + QStringLiteral("/lrc/") + QString::fromLatin1(QUrl::toPercentEncoding(number))
        + (extension ? QStringLiteral("-ext.lrc") : QStringLiteral(".lrc"));
}

} // namespace halvane::server
