#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <optional>

namespace halvane::server {

// The three audio sources and the list operation that serves each.
struct AudioSource {
    const char *key;       // "32k", "128k", "32ke": also the folder under /media/
    const char *operation; // the value of `s` that lists it
};
inline constexpr AudioSource kAudioSources[] = {
    {"32k", "Message.Message.List"},
    {"128k", "Message.Message128.List"},
    {"32ke", "Message.Messageen.List"},
};
// Transcripts belong to the Chinese standard-quality source.
inline constexpr const char *kTranscriptSource = "32k";

struct CatalogueEntry {
    qint64 id = 0;
    QString number;
    QString title;
    QString year;
    enum class Address { Absent, Null, Text } addressState = Address::Absent;
    QString address;
    // Files inside the content directory, relative to it. Many entries share
    // one recording; the public addresses are per entry (see ContentServer).
    QString audio;
    QString transcript; // may be empty
    QString extension;  // may be empty
};

// One source's list, read from <content>/catalogue/<source>.json:
//   {"entries": [{"id": 1, "number": "47-0412", "title": "...", "year": "1947",
//                 "address": "..." | null | (absent),
//                 "audio": "pool/32k/zh-1.mp3",
//                 "transcript": "pool/lrc/zh-1.lrc", "extension": "pool/lrc/zh-1-ext.lrc"}]}
class Catalogue {
public:
    // A missing file gives an empty list; a malformed one is an error.
    static std::optional<Catalogue> load(const QString &file, QString *error);

    int size() const { return int(m_entries.size()); }
    const QVector<CatalogueEntry> &entries() const { return m_entries; }
    const CatalogueEntry *find(const QString &number) const;

    // The whole `data` list for the given public base address (no trailing
    // slash). The server keeps what it made (see ContentServer::listAnswer).
    QByteArray listJson(const QString &baseUrl, const QString &sourceKey) const;

private:
    QVector<CatalogueEntry> m_entries;
    QHash<QString, int> m_byNumber;
};

// Absolute public addresses of an entry's files.
QString mediaUrl(const QString &baseUrl, const QString &sourceKey, const QString &number);
QString transcriptUrl(const QString &baseUrl, const QString &number, bool extension);

} // namespace halvane::server
