// libFuzzer target for the request framer: any bytes, framed at once and in
// two parts, must frame alike and keep the framer's promises (see
// tests/FramingChecks.h). Small limits let the fuzzer reach every refusal.

#include "FramingChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    halvane::server::FramingLimits limits;
    limits.maxHeaderBytes = 512;
    limits.maxHeaders = 8;
    limits.maxBody = 256;
    limits.maxRequestLine = 128;
    const std::size_t split = data[0];
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::string broken = halvane::server::checks::check(bytes, split, limits);
    if (!broken.empty()) {
        std::fprintf(stderr, "framing: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
