// The report's HTML: everything in the file (pictures as data: PNGs, a policy that fetches
// nothing), what the user gave escaped, the scenarios linked, the changed calls marked, and at
// most kMostShownFrames frames a scenario with the rest counted.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "host/diff/DiffReport.h"

namespace {

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++found;
  return found;
}

ShownFrame frame(std::size_t number, bool pictured) {
  ShownFrame shown{number,
                   {"GetSize", "SetColor 225 225 225 255", "DrawRect 0 0 5 5"},
                   {"GetSize", "SetColor 255 200 40 255", "DrawRect 0 0 5 5"},
                   std::nullopt};
  if (pictured) shown.pictures = ShownFrame::Pictures{{2, 3, 4, 5}, 8, 9, "old", "new", "diff"};
  return shown;
}

TEST(DiffReport, EverythingIsInTheFile) {
  ScenarioDifferences many{"runs/<many> & \"more\".json", 70, {}, {}};
  for (std::size_t number = 1; number <= 60; ++number) {
    many.differing.push_back(number + 5);
    if (number <= kMostShownFrames) many.shown.push_back(frame(number + 5, number != 2));
  }
  const ScenarioDifferences same{"same.json", 3, {}, {}};
  const std::string html = diffReportHtml(
      {"old/Tallowick.so", "new/Tallowick.so", {"setting \"<x>\" only in NEW"}}, {same, many});

  // Nothing fetched: no address anywhere, every picture in the file, and a policy that allows
  // nothing else.
  EXPECT_EQ(count(html, "://"), 0u);
  EXPECT_EQ(count(html, "url("), 0u);
  EXPECT_EQ(count(html, "<img "), 3 * (kMostShownFrames - 1));
  EXPECT_EQ(count(html, "<img src=\"data:image/png;base64,"), 3 * (kMostShownFrames - 1));
  EXPECT_NE(html.find("content=\"default-src 'none'; img-src data:;"), std::string::npos);
  EXPECT_EQ(count(html, "<script"), 0u);
  // "old", "new" and "diff" in base64, at the region's size.
  EXPECT_NE(html.find("base64,b2xk\" width=\"4\" height=\"5\""), std::string::npos);
  EXPECT_NE(html.find("base64,bmV3\""), std::string::npos);
  EXPECT_NE(html.find("base64,ZGlmZg==\""), std::string::npos);

  // What the user named, escaped; the table links to each scenario's part.
  EXPECT_EQ(html.find("<many>"), std::string::npos);
  EXPECT_NE(html.find("runs/&lt;many&gt; &amp; &quot;more&quot;.json"), std::string::npos);
  EXPECT_NE(html.find("setting &quot;&lt;x&gt;&quot; only in NEW"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"#scenario-1\">same.json</a>"), std::string::npos);
  EXPECT_NE(html.find("<h2 id=\"scenario-2\">"), std::string::npos);
  EXPECT_NE(html.find("<td>70</td><td>60</td><td>6-65</td>"), std::string::npos);

  // The changed calls marked, side by side; a frame whose pictures are the same says so.
  EXPECT_EQ(count(html, "<td class=\"removed\">- SetColor 225 225 225 255</td>"), kMostShownFrames);
  EXPECT_EQ(count(html, "<td class=\"added\">+ SetColor 255 200 40 255</td>"), kMostShownFrames);
  EXPECT_EQ(count(html, "paint the same pixels"), 1u);

  // The first 50 frames shown, the other ten counted.
  EXPECT_NE(html.find("id=\"scenario-2-frame-55\""), std::string::npos);
  EXPECT_EQ(html.find("id=\"scenario-2-frame-56\""), std::string::npos);
  EXPECT_NE(html.find("10 more frames differ, not shown here, so that the report stays small: "
                      "56-65."),
            std::string::npos);
}

// Two huge frames that differ in one call: the calls around it are shown, the rest counted.
TEST(DiffReport, LongFramesShowTheCallsAroundTheChange) {
  ShownFrame huge{1, {}, {}, std::nullopt};
  for (int i = 0; i < 5000; ++i) {
    huge.oldCalls.push_back("SetPosition " + std::to_string(i) + " 0");
    huge.newCalls.push_back("SetPosition " + std::to_string(i) + " 0");
  }
  huge.newCalls[2500] = "SetPosition 1 1";
  const std::string html = diffReportHtml({"a", "b", {}}, {{"s.json", 1, {1}, {huge}}});
  EXPECT_NE(html.find("2450 calls the same"), std::string::npos);
  EXPECT_NE(html.find("2449 calls the same"), std::string::npos);
  EXPECT_EQ(count(html, "<tr><td class=\"number\">"), 101u);
}

}  // namespace
