/*
 * Supplies the server's clocks as functions that return milliseconds since 1970, and formats such
 * times as text. systemClock reads the wall clock; fileClock reads a file again on every call and
 * falls back to the wall clock when the file holds no whole integer. utcMidnightAtOrBefore rounds
 * down even for times before 1970, and isoUtc relies on this to keep its millisecond field from
 * going negative.
 */
#include "Clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace halvane::server {

Clock systemClock()
{
    return [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };
}

Clock fileClock(std::string path, std::function<void(const std::string &)> onError)
{
    return [path = std::move(path), onError = std::move(onError)]() -> std::int64_t {
        std::ifstream in(path);
        std::string text;
        if (in)
            std::getline(in, text);
        // Only trailing blanks and line ends are stripped; stoll itself skips leading whitespace.
        while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
            text.pop_back();
        std::size_t used = 0;
        std::int64_t value = 0;
        bool ok = !text.empty();
        if (ok) {
            try {
                value = std::stoll(text, &used);
            } catch (...) {
                ok = false;
            }
        }
        // Refuses trailing junk: "12ab" parses 2 characters out of 4 and falls back to the wall
        // clock.
        if (ok && used == text.size())
            return value;
        if (onError)
            onError("clock file " + path + " does not hold a time in milliseconds; using the wall clock");
        return systemClock()();
    };
}

std::int64_t utcMidnightAtOrBefore(std::int64_t ms)
{
    // Unix time has no leap seconds, so every UTC day is exactly kMsPerDay long.
    std::int64_t day = ms / kMsPerDay;
    // Division truncates toward zero, so ms = -1 gives day 0 with remainder -1; stepping back
    // gives -86400000, the midnight before it.
    if (ms % kMsPerDay < 0)
        --day;
    return day * kMsPerDay;
}

std::string isoUtc(std::int64_t ms)
{
    const std::int64_t midnight = utcMidnightAtOrBefore(ms);
    // For ms = -1, midnight is -86400000 and the rest is 86399999, so seconds is -1 and the text
    // is 1969-12-31T23:59:59.999Z.
    const std::time_t seconds = static_cast<std::time_t>(midnight / 1000) + (ms - midnight) / 1000;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>((ms - midnight) % 1000));
    return buf;
}

std::string httpDate(std::int64_t seconds)
{
    // By hand rather than strftime, whose names follow the locale.
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday % 7], tm.tm_mday,
                  months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

} // namespace halvane::server
