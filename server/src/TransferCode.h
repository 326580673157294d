#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvane::server {

// Transfer codes are what a user reads off one device and types on another:
// eight characters from an alphabet without the look-alikes 0/O and 1/I.
// 32 symbols carry 5 bits each, so a code holds 40 random bits.
//
// Why eight: a guesser's chance per try is live codes / code space. With six
// characters (2^30) and 100,000 live codes that was one in 10,700, so a
// fast guesser found codes every few seconds. Eight characters (2^40, about
// 1.1e12) against the store's quota of at most 100,000 live codes make it
// one in 11 million; with failed lookups limited per address (10 a minute
// by default) one address finds a code about once in two years. Eight
// characters still read and type easily, and case does not matter.
inline constexpr std::string_view kTransferCodeAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::size_t kTransferCodeLength = 8;

// A fresh code from the kernel's CSPRNG (getrandom). Each code is an
// independent draw, so knowing some codes tells nothing about others.
// Returns nothing when the kernel cannot supply random bytes.
std::optional<std::string> newTransferCode();

// What the user typed, as a code: surrounding blanks dropped, letters made
// upper case. Returns nothing when the result cannot be a code.
std::optional<std::string> normalizeTransferCode(std::string_view typed);

} // namespace halvane::server
