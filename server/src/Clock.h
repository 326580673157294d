#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace halvane::server {

// Milliseconds since 1970-01-01 00:00 UTC.
using Clock = std::function<std::int64_t()>;

// The machine's wall clock.
Clock systemClock();

// A clock that reads the time from a file on every call, so that a test can
// move the server's time while it runs. The file holds milliseconds since
// 1970-01-01 00:00 UTC as decimal digits. When the file cannot be read the
// wall clock is used and onError is told why.
Clock fileClock(std::string path, std::function<void(const std::string &)> onError);

constexpr std::int64_t kMsPerDay = 86'400'000;

// The most recent 00:00 UTC at or before the given time.
std::int64_t utcMidnightAtOrBefore(std::int64_t ms);

// "2024-03-10T23:59:59.999Z"
std::string isoUtc(std::int64_t ms);

// The HTTP date of a time in seconds: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(std::int64_t seconds);

} // namespace halvane::server
