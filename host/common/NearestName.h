#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The known name that a mistyped one most likely meant: the one fewest single-character edits
// away (an insertion, a deletion, a replacement; letter case counts as half an edit), if it is
// close enough to be a slip rather than another word: at most a third of the longer name's
// characters, and at least one. Ties go to the first in `known`.
std::optional<std::string_view> nearestName(std::string_view typed,
                                            std::span<const std::string_view> known);

// `; did you mean "camera"?` when a known name is near, otherwise nothing: the tail of a message
// that refuses `typed`.
std::string didYouMean(std::string_view typed, std::span<const std::string_view> known);
