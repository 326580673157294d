// Writing a file whole. The new content goes to a new file in the same
// folder: every byte written and checked, flushed to the disk, closed, and
// only then renamed over the name, after which the folder is flushed too. A
// reader of the name finds the old content or the new one, never a part of
// it or an empty file, also after a full disk or a crash.
//
// Any failure (a full disk, a file-size limit, a missing folder, …) removes
// the new file, leaves the file under the name as it was, and says why. An
// existing file's permissions go over to its replacement; a new file gets
// the usual ones (0666 less the umask).
#pragma once

#include <QByteArrayView>
#include <QString>

namespace halvane::platform {

// True when `bytes` are in place under `path`; else false with the reason in
// `error` (when given).
[[nodiscard]] bool writeWholeFile(const QString &path, QByteArrayView bytes, QString *error = nullptr);

} // namespace halvane::platform
