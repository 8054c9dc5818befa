#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Two frames' canvas calls, line by line: which lines both frames share, and which only one has.

// One step of the way from the old lines to the new: a line both have, or one only one has.
struct LineEdit {
  enum class Kind { same, removed, added };
  Kind kind = Kind::same;
  std::size_t oldLine = 0;  // counting from 0; for `added`, where it goes in the old lines
  std::size_t newLine = 0;  // counting from 0; for `removed`, where it was in the new lines
};

// The shortest way from `oldLines` to `newLines` (Myers's algorithm, lines equal by their text),
// removals before additions where both are at one place. Past a thousand differing lines the
// rest of the middle is taken as all removed and all added, so that two huge frames that differ
// everywhere cost no more than their length.
std::vector<LineEdit> diffLines(std::span<const std::string> oldLines,
                                std::span<const std::string> newLines);

// A run of edits that holds changes, with up to `context` same lines around them: [begin, end)
// in the edits. Runs whose contexts touch are one.
struct EditHunk {
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::vector<EditHunk> editHunks(const std::vector<LineEdit>& edits, std::size_t context);

// The lines as `diff -u` shows them: `--- OLD_LABEL`, `+++ NEW_LABEL`, then `@@ -a,b +c,d @@`
// hunks with `context` lines around each change; empty when the lines are the same.
std::string unifiedDiff(std::span<const std::string> oldLines,
                        std::span<const std::string> newLines, std::string_view oldLabel,
                        std::string_view newLabel, std::size_t context = 3);
