#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace halvane::server {

// Where the server writes its lines after start-up: one line per request and
// one line per error that no client waits for. Standard output by default.
class Log {
public:
    Log() = default;
    ~Log();
    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;

    // Appends to the file instead of standard output.
    bool openFile(const std::string &path, std::string *error);
    void line(const std::string &text);

private:
    std::mutex m_mutex;
    std::FILE *m_file = nullptr; // null: stdout
};

} // namespace halvane::server
