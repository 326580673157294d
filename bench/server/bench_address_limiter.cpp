// What the failed-lookup limiter costs a request while a flood of new
// addresses passes through it.
//
//   bench_address_limiter [ADDRESSES] [THREADS]
//
// A limiter as the server makes it (10 failures a minute, a table of 100,000
// addresses) takes ADDRESSES (default 1,000,000) distinct addresses that each
// fail once within a minute, from THREADS threads at once (default 2): a
// lookup's check and its record per address. Prints the time per request
// (mean, p50, p99, longest) while the table fills and once it is full, and
// whether an address not seen before is still let through at the end.

#include "AddressLimiter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string address(int i)
{
    return "10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) + "."
        + std::to_string(i & 255);
}

void report(const char *phase, std::vector<double> &ns)
{
    if (ns.empty())
        return;
    std::sort(ns.begin(), ns.end());
    double sum = 0;
    for (double v : ns)
        sum += v;
    std::printf("%-22s %10zu %10.0f %10.0f %10.0f %12.0f\n", phase, ns.size(), sum / double(ns.size()),
                ns[ns.size() / 2], ns[ns.size() * 99 / 100], ns.back());
}

} // namespace

int main(int argc, char **argv)
{
    const int addresses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    constexpr std::size_t kTable = 100000;
    constexpr std::int64_t kStart = 1710072000000;

    halvane::server::AddressLimiter limiter(10, 60 * 1000, kTable);
    // Per thread: the time of each request and whether the table was full.
    std::vector<std::vector<double>> filling(threads), full(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = t; i < addresses; i += threads) {
                const std::string a = address(i);
                // Spread over 50 s, so that every entry is live: the worst case.
                const std::int64_t now = kStart + std::int64_t(i) * 50000 / addresses;
                const auto begin = SteadyClock::now();
                if (limiter.retryAfter(a, now) == 0)
                    limiter.record(a, now);
                const double ns = std::chrono::duration<double, std::nano>(SteadyClock::now() - begin).count();
                (std::size_t(i) < kTable ? filling : full)[t].push_back(ns);
            }
        });
    }
    for (std::thread &w : workers)
        w.join();

    std::vector<double> fillingAll, fullAll;
    for (int t = 0; t < threads; ++t) {
        fillingAll.insert(fillingAll.end(), filling[t].begin(), filling[t].end());
        fullAll.insert(fullAll.end(), full[t].begin(), full[t].end());
    }
    std::printf("failed-lookup limiter, table of %zu addresses: %d new addresses in 50 s of server time, "
                "%d threads\n",
                kTable, addresses, threads);
    std::printf("%-22s %10s %10s %10s %10s %12s\n", "phase", "requests", "mean ns", "p50 ns", "p99 ns",
                "longest ns");
    report("table filling", fillingAll);
    report("table full", fullAll);
    const std::int64_t end = kStart + 50000;
    std::printf("entries kept: %zu; a new address afterwards: %s\n", limiter.size(),
                limiter.retryAfter("192.0.2.1", end) == 0 ? "let through" : "LOCKED OUT");
    return 0;
}
