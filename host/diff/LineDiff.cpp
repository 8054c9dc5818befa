/*
 * Finds the edits that turn one list of lines into another and writes them as a unified diff.
 * diffLines strips the shared head and tail, lets diffMiddle search what is left, and returns the
 * edits in line order with positions in both whole lists. editHunks groups the changes by index
 * into those edits, and unifiedDiff prints each group from the same edits, so hunks hold only for
 * the list they were made from.
 */
#include "host/diff/LineDiff.h"

#include <algorithm>
#include <cstdint>

namespace {

using Kind = LineEdit::Kind;

// The most differing lines searched for the shortest way; past it, the rest of the middle is
// replaced whole.
constexpr std::ptrdiff_t kMostSearchedEdits = 1000;

// The middle that differs, after the lines both start and end with: Myers's greedy search for
// the fewest removals and additions, kept step by step and followed back.
void diffMiddle(std::span<const std::string> a, std::span<const std::string> b,
                std::size_t oldOffset, std::size_t newOffset, std::vector<LineEdit>& out) {
  const auto n = static_cast<std::ptrdiff_t>(a.size());
  const auto m = static_cast<std::ptrdiff_t>(b.size());
  const std::ptrdiff_t limit = std::min(n + m, kMostSearchedEdits);
  const std::ptrdiff_t offset = limit + 1;
  // One slot for each diagonal k = x - y, where x old and y new lines are used up. With a limit of
  // 1000 the 2003 slots hold k from -1001 to 1001, a spare one at either end; round 0 reads the
  // one at k = 1.
  std::vector<std::ptrdiff_t> furthest(static_cast<std::size_t>(2 * limit + 3), 0);
  const auto at = [&](std::vector<std::ptrdiff_t>& v, std::ptrdiff_t k) -> std::ptrdiff_t& {
    return v[static_cast<std::size_t>(k + offset)];
  };
  std::vector<std::vector<std::ptrdiff_t>> steps;
  std::ptrdiff_t found = -1;
  for (std::ptrdiff_t d = 0; d <= limit && found < 0; ++d) {
    // Kept as it stood before round d, since the way back must make the same choice from the same
    // numbers.
    steps.push_back(furthest);
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      // Coming from k + 1 takes a new line and leaves x alone; coming from k - 1 drops an old
      // line. The neighbour with the larger x wins, and a tie goes to the removal.
      std::ptrdiff_t x = (k == -d || (k != d && at(furthest, k - 1) < at(furthest, k + 1)))
                             ? at(furthest, k + 1)
                             : at(furthest, k - 1) + 1;
      std::ptrdiff_t y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)])
        ++x, ++y;
      at(furthest, k) = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  const auto edit = [&](Kind kind, std::ptrdiff_t x, std::ptrdiff_t y) {
    return LineEdit{kind, oldOffset + static_cast<std::size_t>(x),
                    newOffset + static_cast<std::size_t>(y)};
  };
  if (found < 0) {
    // Too many differences to search: every old line of the middle goes, every new one comes.
    for (std::ptrdiff_t x = 0; x < n; ++x)
      out.push_back(edit(Kind::removed, x, 0));
    // The removals are already written, so the additions stand at the end of the old middle.
    for (std::ptrdiff_t y = 0; y < m; ++y)
      out.push_back(edit(Kind::added, n, y));
    return;
  }
  std::vector<LineEdit> backwards;
  std::ptrdiff_t x = n;
  std::ptrdiff_t y = m;
  for (std::ptrdiff_t d = found; d >= 0; --d) {
    std::vector<std::ptrdiff_t>& v = steps[static_cast<std::size_t>(d)];
    const std::ptrdiff_t k = x - y;
    // Replays the forward choice. For "x" against "y", d = 2 steps back from (1, 1) to (1, 0), an
    // addition, and d = 1 to (0, 0), a removal; turned round, the removal comes first.
    const std::ptrdiff_t previousK =
        (k == -d || (k != d && at(v, k - 1) < at(v, k + 1))) ? k + 1 : k - 1;
    const std::ptrdiff_t previousX = at(v, previousK);
    const std::ptrdiff_t previousY = previousX - previousK;
    while (x > previousX && y > previousY) {
      --x, --y;
      backwards.push_back(edit(Kind::same, x, y));
    }
    // Round 0 is only the shared run from the start; no edit came before it.
    if (d == 0) break;
    if (x == previousX) {
      backwards.push_back(edit(Kind::added, x, previousY));
    } else {
      backwards.push_back(edit(Kind::removed, previousX, y));
    }
    x = previousX;
    y = previousY;
  }
  out.insert(out.end(), backwards.rbegin(), backwards.rend());
}

std::string hunkRange(std::size_t start, std::size_t count) {
  // As diff writes it: the first line counting from 1 and the count when it is not 1; an empty
  // range names the line before it.
  std::string text = std::to_string(count == 0 ? start : start + 1);
  if (count != 1) text += "," + std::to_string(count);
  return text;
}

}  // namespace

std::vector<LineEdit> diffLines(std::span<const std::string> oldLines,
                                std::span<const std::string> newLines) {
  std::size_t head = 0;
  while (head < oldLines.size() && head < newLines.size() && oldLines[head] == newLines[head])
    ++head;
  std::size_t tail = 0;
  // Counting only what the head left keeps a line from being used twice: "a", "a" against "a"
  // gives a head of 1, a tail of 0 and one removal.
  while (tail < oldLines.size() - head && tail < newLines.size() - head &&
         oldLines[oldLines.size() - 1 - tail] == newLines[newLines.size() - 1 - tail]) {
    ++tail;
  }
  std::vector<LineEdit> edits;
  edits.reserve(std::max(oldLines.size(), newLines.size()));
  for (std::size_t i = 0; i < head; ++i)
    edits.push_back({Kind::same, i, i});
  diffMiddle(oldLines.subspan(head, oldLines.size() - head - tail),
             newLines.subspan(head, newLines.size() - head - tail), head, head, edits);
  for (std::size_t i = tail; i > 0; --i)
    edits.push_back({Kind::same, oldLines.size() - i, newLines.size() - i});
  return edits;
}

std::vector<EditHunk> editHunks(const std::vector<LineEdit>& edits, std::size_t context) {
  std::vector<EditHunk> hunks;
  std::size_t lastChange = 0;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (edits[i].kind == Kind::same) continue;
    // With a context of 3, changes at edits 10 and 17 have 6 same lines between them and share a
    // hunk; at 10 and 18 there are 7, so in a long enough list the hunks are [7, 14) and [15, 22).
    if (!hunks.empty() && i - lastChange - 1 <= 2 * context) {
      hunks.back().end = std::min(edits.size(), i + 1 + context);
    } else {
      hunks.push_back({i - std::min(i, context), std::min(edits.size(), i + 1 + context)});
    }
    lastChange = i;
  }
  return hunks;
}

std::string unifiedDiff(std::span<const std::string> oldLines,
                        std::span<const std::string> newLines, std::string_view oldLabel,
                        std::string_view newLabel, std::size_t context) {
  const std::vector<LineEdit> edits = diffLines(oldLines, newLines);
  const std::vector<EditHunk> hunks = editHunks(edits, context);
  if (hunks.empty()) return {};
  std::string text = "--- " + std::string(oldLabel) + "\n+++ " + std::string(newLabel) + "\n";
  for (const EditHunk& hunk : hunks) {
    std::size_t oldCount = 0;
    std::size_t newCount = 0;
    for (std::size_t i = hunk.begin; i < hunk.end; ++i) {
      if (edits[i].kind != Kind::added) ++oldCount;
      if (edits[i].kind != Kind::removed) ++newCount;
    }
    // Same lines count on both sides. One line added to an empty list gives "@@ -0,0 +1 @@".
    text += "@@ -" + hunkRange(edits[hunk.begin].oldLine, oldCount) + " +" +
            hunkRange(edits[hunk.begin].newLine, newCount) + " @@\n";
    for (std::size_t i = hunk.begin; i < hunk.end; ++i) {
      const LineEdit& edit = edits[i];
      if (edit.kind == Kind::same) text += " " + oldLines[edit.oldLine];
      if (edit.kind == Kind::removed) text += "-" + oldLines[edit.oldLine];
      if (edit.kind == Kind::added) text += "+" + newLines[edit.newLine];
      text += "\n";
    }
  }
  return text;
}
