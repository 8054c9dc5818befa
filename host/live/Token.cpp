/*
 * Draws a secret from the operating system's random source as hex text, and compares a given text
 * with it without stopping at the first difference.
 */
#include "host/live/Token.h"

#include <array>
#include <cstdint>

#include "host/common/HostError.h"

#if defined(_WIN32)
#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace {

bool systemRandom(std::uint8_t* bytes, std::size_t count) {
#if defined(_WIN32)
  return BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
#else
  while (count > 0) {
    // getrandom may hand over fewer bytes than asked for, so the loop goes on behind those already
    // filled until none are missing.
    const ssize_t got = getrandom(bytes, count, 0);
    if (got <= 0) return false;
    bytes += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
#endif
}

}  // namespace

std::string makeToken() {
  std::array<std::uint8_t, 32> bytes{};
  if (!systemRandom(bytes.data(), bytes.size()))
    throw HostError(HostError::kUnexpected, "the system gave no random bytes for the token");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const std::uint8_t byte : bytes) {
    // High half first: the byte 0xa7 becomes "a7", and a byte below 16 keeps its leading zero.
    token += kDigits[byte >> 4];
    token += kDigits[byte & 15];
  }
  return token;
}

bool sameToken(std::string_view given, std::string_view token) {
  // Every byte of the token is looked at whatever the given text is.
  unsigned difference = given.size() == token.size() ? 0u : 1u;
  for (std::size_t i = 0; i < token.size(); ++i) {
    // A shorter text is padded with zeros to stay within its bounds; the length check above has
    // already made it differ.
    const char other = i < given.size() ? given[i] : '\0';
    difference |= static_cast<unsigned char>(other ^ token[i]);
  }
  return difference == 0;
}
