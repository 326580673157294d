#include "Log.h"

#include <cerrno>
#include <cstring>

namespace halvane::server {

Log::~Log()
{
    if (m_file)
        std::fclose(m_file);
}

bool Log::openFile(const std::string &path, std::string *error)
{
    std::FILE *f = std::fopen(path.c_str(), "ae");
    if (!f) {
        *error = "cannot open the log " + path + ": " + std::strerror(errno);
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (m_file)
        std::fclose(m_file);
    m_file = f;
    return true;
}

void Log::line(const std::string &text)
{
    std::lock_guard lock(m_mutex);
    std::FILE *out = m_file ? m_file : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

} // namespace halvane::server
