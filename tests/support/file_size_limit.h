// While it lives, no file of this process grows past `bytes`
// (RLIMIT_FSIZE), and SIGXFSZ is ignored: a write past the limit fails with
// EFBIG, as one on a full disk fails with ENOSPC. Process-wide: keep it
// short, around the one write it is for.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace halvane::testing {

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
};

} // namespace halvane::testing
