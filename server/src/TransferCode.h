#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvane::server {

// Transfer codes are what a user reads off one device and types on another:
// six characters from an alphabet without the look-alikes 0/O and 1/I.
// 32 symbols carry 5 bits each, so a code holds 30 random bits.
inline constexpr std::string_view kTransferCodeAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::size_t kTransferCodeLength = 6;

// A fresh code from the kernel's CSPRNG (getrandom). Each code is an
// independent draw, so knowing some codes tells nothing about others.
// Returns nothing when the kernel cannot supply random bytes.
std::optional<std::string> newTransferCode();

// What the user typed, as a code: surrounding blanks dropped, letters made
// upper case. Returns nothing when the result cannot be a code.
std::optional<std::string> normalizeTransferCode(std::string_view typed);

} // namespace halvane::server
