/*
 * Makes and recognises staging folder names from one mark, alphabet and length, so that a name
 * made here passes the check.
 */
#include "host/files/Staging.h"

#include <random>

namespace {

constexpr std::string_view kMark = ".tallowick-";
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
// With the mark's 11 characters a name has 23, within the 32-byte name field of a live staging
// slot.
constexpr std::size_t kRandomLetters = 12;

}  // namespace

std::string stagingName() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name(kMark);
  for (std::size_t i = 0; i < kRandomLetters; ++i)
    name += kLetters[random() % kLetters.size()];
  return name;
}

bool isStagingName(std::string_view name) {
  return name.size() == kMark.size() + kRandomLetters && name.starts_with(kMark) &&
         name.substr(kMark.size()).find_first_not_of(kLetters) == std::string_view::npos;
}
