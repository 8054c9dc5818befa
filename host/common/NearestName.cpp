#include "host/common/NearestName.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "host/common/MessageText.h"

namespace {

// Edit distance in half edits, so that a change of letter case alone weighs less than a typo.
std::size_t halfEdits(std::string_view a, std::string_view b) {
  const auto cost = [](char x, char y) -> std::size_t {
    if (x == y) return 0;
    const bool sameLetter =
        std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    return sameLetter ? 1 : 2;
  };
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    row[j] = 2 * j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = 2 * i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 2, row[j - 1] + 2, diagonal + cost(a[i - 1], b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::optional<std::string_view> nearestName(std::string_view typed,
                                            std::span<const std::string_view> known) {
  // A name far longer than any known one is no slip; and the table would be its size squared.
  constexpr std::size_t kLongestCompared = 256;
  if (typed.empty() || typed.size() > kLongestCompared) return std::nullopt;
  std::optional<std::string_view> best;
  std::size_t bestEdits = 0;
  for (const std::string_view name : known) {
    const std::size_t edits = halfEdits(typed, name);
    const std::size_t allowed =
        2 * std::max<std::size_t>(1, std::max(typed.size(), name.size()) / 3);
    if (edits == 0 || edits > allowed) continue;
    if (!best || edits < bestEdits) {
      best = name;
      bestEdits = edits;
    }
  }
  return best;
}

std::string didYouMean(std::string_view typed, std::span<const std::string_view> known) {
  const std::optional<std::string_view> near = nearestName(typed, known);
  return near ? "; did you mean " + quotedInput(*near) + "?" : std::string();
}
