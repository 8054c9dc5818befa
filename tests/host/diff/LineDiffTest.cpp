// Lines compared as diff compares them: the unified form that `diff -u` prints, byte for byte,
// and edit scripts that are right (they turn one side into the other) and shortest.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/diff/LineDiff.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// Each expectation is what GNU diff 3.8 prints for `diff -u --label OLD --label NEW` of the two.
TEST(LineDiff, UnifiedAsDiffPrintsIt) {
  const struct {
    const char* name;
    const char* oldText;
    const char* newText;
    const char* expected;
  } cases[] = {
      {"the same", "a\nb\n", "a\nb\n", ""},
      {"one line in the middle", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n",
       "1\n2\n3\n4\nfive\n6\n7\n8\n9\n10\n",
       "--- OLD\n+++ NEW\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"},
      {"two far apart", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n",
       "one\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\nfifteen\n",
       "--- OLD\n+++ NEW\n@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n"
       "@@ -12,4 +12,4 @@\n 12\n 13\n 14\n-15\n+fifteen\n"},
      {"six same lines between: one hunk", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n",
       "1\n2\nthree\n4\n5\n6\n7\n8\n9\nten\n",
       "--- OLD\n+++ NEW\n@@ -1,10 +1,10 @@\n 1\n 2\n-3\n+three\n 4\n 5\n 6\n 7\n 8\n "
       "9\n-10\n+ten\n"},
      {"seven same lines between: two hunks", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n",
       "1\nzwei\n3\n4\n5\n6\n7\n8\n9\nten\n",
       "--- OLD\n+++ NEW\n@@ -1,5 +1,5 @@\n 1\n-2\n+zwei\n 3\n 4\n 5\n"
       "@@ -7,4 +7,4 @@\n 7\n 8\n 9\n-10\n+ten\n"},
      {"from nothing", "", "a\nb\n", "--- OLD\n+++ NEW\n@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"to nothing", "a\nb\n", "", "--- OLD\n+++ NEW\n@@ -1,2 +0,0 @@\n-a\n-b\n"},
      {"a line first", "a\nb\nc\n", "x\na\nb\nc\n",
       "--- OLD\n+++ NEW\n@@ -1,3 +1,4 @@\n+x\n a\n b\n c\n"},
      {"one out, one in", "a\nb\nc\nd\ne\n", "a\nb\nd\ne\nf\n",
       "--- OLD\n+++ NEW\n@@ -1,5 +1,5 @@\n a\n b\n-c\n d\n e\n+f\n"},
      {"one line each", "x\n", "y\n", "--- OLD\n+++ NEW\n@@ -1 +1 @@\n-x\n+y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unifiedDiff(lines(c.oldText), lines(c.newText), "OLD", "NEW"), c.expected);
  }
}

// The length of the longest common subsequence, the slow way.
std::size_t commonLength(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      table[i][j] =
          a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
    }
  }
  return table[0][0];
}

// Walks the edits: every old line once, in order, every new line once, in order, and a `same`
// line equal on both sides. Returns how many lines were kept.
std::size_t checkEdits(const std::vector<LineEdit>& edits, const std::vector<std::string>& a,
                       const std::vector<std::string>& b) {
  std::size_t nextOld = 0;
  std::size_t nextNew = 0;
  std::size_t kept = 0;
  for (const LineEdit& edit : edits) {
    if (edit.kind != LineEdit::Kind::added) {
      EXPECT_EQ(edit.oldLine, nextOld++);
    }
    if (edit.kind != LineEdit::Kind::removed) {
      EXPECT_EQ(edit.newLine, nextNew++);
    }
    if (edit.kind == LineEdit::Kind::same) {
      EXPECT_EQ(a[edit.oldLine], b[edit.newLine]);
      ++kept;
    }
  }
  EXPECT_EQ(nextOld, a.size());
  EXPECT_EQ(nextNew, b.size());
  return kept;
}

// Random frames of few distinct calls: the edits turn one into the other and keep as many lines
// as can be kept.
TEST(LineDiff, EditsAreRightAndShortest) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const auto frame = [&] {
      std::vector<std::string> out(random() % 30);
      for (std::string& line : out)
        line = "call " + std::to_string(random() % 4);
      return out;
    };
    const std::vector<std::string> a = frame();
    const std::vector<std::string> b = frame();
    EXPECT_EQ(checkEdits(diffLines(a, b), a, b), commonLength(a, b));
  }
}

// Two long frames that differ nearly everywhere are past the search's limit: the edits are still
// right, and the lines they start and end with are still kept.
TEST(LineDiff, FramesThatDifferEverywhereStillDiffRight) {
  std::vector<std::string> a{"GetSize"};
  std::vector<std::string> b{"GetSize"};
  for (int i = 1; i <= 3000; ++i) {
    a.push_back("SetPosition " + std::to_string(i) + " 0");
    b.push_back("SetPosition 0 " + std::to_string(i));
  }
  a.push_back("DrawRect 0 0 1 1");
  b.push_back("DrawRect 0 0 1 1");
  const std::vector<LineEdit> edits = diffLines(a, b);
  EXPECT_EQ(checkEdits(edits, a, b), 2u);
  EXPECT_EQ(edits.front().kind, LineEdit::Kind::same);
  EXPECT_EQ(edits.back().kind, LineEdit::Kind::same);
}

}  // namespace
