/*
 * Makes and reads transfer codes. newTransferCode fills kTransferCodeLength bytes from getrandom
 * and maps each byte to one of the 32 symbols of kTransferCodeAlphabet. normalizeTransferCode
 * turns what a person typed into that same form, or returns nothing.
 */
#include "TransferCode.h"

#include <array>
#include <cerrno>
#include <sys/random.h>

namespace halvane::server {

std::optional<std::string> newTransferCode()
{
    std::array<unsigned char, kTransferCodeLength> bytes{};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked or be interrupted by a signal (EINTR), so it is
    // called until every byte is set.
    while (filled < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(n);
    }
    static_assert(kTransferCodeAlphabet.size() == 32, "5 bits per symbol keeps the draw unbiased");
    std::string code;
    code.reserve(kTransferCodeLength);
    for (unsigned char b : bytes)
        code.push_back(kTransferCodeAlphabet[b & 31u]);
    return code;
}

std::optional<std::string> normalizeTransferCode(std::string_view typed)
{
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!typed.empty() && isBlank(typed.front()))
        typed.remove_prefix(1);
    while (!typed.empty() && isBlank(typed.back()))
        typed.remove_suffix(1);
    // Length is checked after trimming blanks, so " abc… " with the right length between the
    // blanks is accepted.
    if (typed.size() != kTransferCodeLength)
        return std::nullopt;
    std::string code;
    for (char c : typed) {
        // Only ASCII lowercase letters are folded to uppercase; any other character outside the
        // alphabet rejects the whole code.
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (kTransferCodeAlphabet.find(c) == std::string_view::npos)
            return std::nullopt;
        code.push_back(c);
    }
    return code;
}

} // namespace halvane::server
