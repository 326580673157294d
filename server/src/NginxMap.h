#pragma once

#include <string>
#include <vector>

namespace halvane::server {

// The public addresses of a content directory's recordings and transcripts
// (/media/<source>/<number>.mp3, /lrc/<number>.lrc, /lrc/<number>-ext.lrc)
// as the body of an nginx `map $uri …` block: one line per address,
//   "/media/32k/47-0412.mp3" "/pool/32k/zh-1.mp3";
// so that nginx serves them from the plain files without asking a server
// (see deploy/nginx-halvane.conf). Entries whose number or file cannot be
// written safely into nginx's syntax are left out and named in `skipped`.
// Returns false, with error set, when a catalogue cannot be read.
bool nginxMediaMap(const std::string &contentDir, std::string *map, std::vector<std::string> *skipped,
                   std::string *error);

} // namespace halvane::server
