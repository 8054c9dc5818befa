/*
 * Builds the HTML report as one string that the append functions extend in page order: heading,
 * registration lines, summary table, then a section for each scenario. A section writes its shown
 * frames, each with pictures or a note that the pixels match, followed by a table of calls made
 * from the line diff. Names, paths and calls pass through escaped() on their way in, and PNG bytes
 * through base64(). The summary links and the section headings meet through scenarioAnchor(), so
 * both must use the same index.
 */
#include "host/diff/DiffReport.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/diff/FrameRanges.h"
#include "host/diff/LineDiff.h"

namespace {

// Same calls shown around each change; a frame of ordinary length is shown whole.
constexpr std::size_t kCallContext = 50;
// Rows of calls shown a frame at most, so that two huge frames keep the file small.
constexpr std::size_t kMostCallRows = 2000;

// Pasted into the style element as it stands. The pre white space keeps the indentation of calls,
// and the pixelated rendering keeps single changed pixels sharp when the browser zooms in.
constexpr std::string_view kStyle = R"(
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #222; background: #fff; }
h2 { margin-top: 2em; border-bottom: 2px solid #444; }
table.summary { border-collapse: collapse; }
table.summary th, table.summary td { padding: 0.2em 0.8em; text-align: left;
  border-bottom: 1px solid #ccc; }
.builds, .registration { font-family: monospace; }
.pictures { display: flex; flex-wrap: wrap; gap: 1em; align-items: flex-start; }
figure { margin: 0; }
figcaption { font-size: 12px; color: #555; }
img { display: block; max-width: none; border: 1px solid #999; image-rendering: pixelated; }
table.calls { border-collapse: collapse; font: 12px/1.3 monospace; margin-top: 0.8em; }
table.calls th { text-align: left; padding: 0.2em 0.4em; background: #eee; }
table.calls td { white-space: pre; padding: 0 0.4em; vertical-align: top; }
table.calls td.number { color: #888; text-align: right; }
table.calls td.removed { background: #fcc; }
table.calls td.added { background: #cfc; }
table.calls td.gap { color: #888; text-align: center; background: #f4f4f4; }
p.rest { font-style: italic; }
)";

// Works one character at a time, so the ampersands it writes are not escaped again: `a<b & c`
// gives `a&lt;b &amp; c`. Both kinds of quote are replaced too, which lets the result stand inside
// an attribute. Other bytes pass unchanged, so UTF-8 text stays as it was.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every group of three bytes, the last one rounded up, takes four characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    // A short last group is filled with zero bits, so that its bytes still sit at the top of the
    // 24.
    for (std::size_t j = 0; j < 3; ++j) {
      group <<= 8;
      if (j < left) group |= static_cast<unsigned char>(bytes[i + j]);
    }
    // A group of n bytes gives n + 1 digits, and "=" fills the rest. The two bytes of "Hi" make
    // 0x486900, whose six-bit parts 18, 6 and 36 are S, G and k, so the result is "SGk=".
    for (std::size_t j = 0; j < 4; ++j)
      out += j <= left ? kDigits[(group >> (18 - 6 * j)) & 63] : '=';
  }
  return out;
}

// Made from the position and not the name, so two scenarios with the same name still get different
// ids. Index 0 gives "scenario-1".
std::string scenarioAnchor(std::size_t scenario) {
  return "scenario-" + std::to_string(scenario + 1);
}

// The caption goes into both an attribute and the text without escaping, so it must hold no markup
// characters; the callers pass fixed words.
void appendPicture(std::string& html, const std::string& png, const ShownFrame::Pictures& pictures,
                   std::string_view caption) {
  // The quotes inside close the width attribute and open the height one; the outer two come from
  // the string below.
  const std::string size = std::to_string(pictures.region.width) + "\" height=\"" +
                           std::to_string(pictures.region.height);
  html += "<figure><img src=\"data:image/png;base64," + base64(png) + "\" width=\"" + size +
          "\" alt=\"" + std::string(caption) + "\"><figcaption>" + std::string(caption) +
          "</figcaption></figure>\n";
}

void appendPictures(std::string& html, const ShownFrame& frame) {
  if (!frame.pictures) {
    html += "<p>The two draw lists paint the same pixels; only the calls differ.</p>\n";
    return;
  }
  const ShownFrame::Pictures& pictures = *frame.pictures;
  // Both ends are printed as pixels inside the region, hence the minus one: x 100 with width 20
  // reads "x 100 to 119".
  const PixelRegion& region = pictures.region;
  html += "<p>The part that changed, with a margin: x " + std::to_string(region.x) + " to " +
          std::to_string(region.x + region.width - 1) + ", y " + std::to_string(region.y) + " to " +
          std::to_string(region.y + region.height - 1) + " of the " +
          std::to_string(pictures.frameWidth) + " x " + std::to_string(pictures.frameHeight) +
          " frame.</p>\n<div class=\"pictures\">\n";
  appendPicture(html, pictures.oldPng, pictures, "OLD");
  appendPicture(html, pictures.newPng, pictures, "NEW");
  appendPicture(html, pictures.differencePng, pictures, "difference: what changed in magenta");
  html += "</div>\n";
}

// One side of a row of calls: its line number and text, marked when changed; empty for none.
void appendCell(std::string& html, const std::vector<std::string>& lines,
                std::optional<std::size_t> line, std::string_view changed) {
  // Even an empty side writes its two cells, since the row needs four columns to keep NEW under
  // its own heading.
  if (!line) {
    html += "<td class=\"number\"></td><td></td>";
    return;
  }
  // Lines are counted from 0 in the vector and from 1 on the page.
  html += "<td class=\"number\">" + std::to_string(*line + 1) + "</td><td";
  if (!changed.empty()) html += " class=\"" + std::string(changed) + "\"";
  // The sign tells a removed line from an added one without the colours. An unchanged line gets a
  // blank in its place, so that the texts stay aligned.
  const char mark = changed.empty() ? ' ' : changed == "removed" ? '-' : '+';
  html += ">" + std::string(1, mark) + " " + escaped(lines[*line]) + "</td>";
}

// The two frames' calls side by side, a row a line: a line both have beside itself, and each
// run of changed lines with OLD's beside NEW's; long runs of the same calls are counted.
void appendCalls(std::string& html, const ShownFrame& frame) {
  // The edits are one sequence over both frames. An edit's oldLine is used when it is same or
  // removed, and its newLine when it is same or added.
  const std::vector<LineEdit> edits = diffLines(frame.oldCalls, frame.newCalls);
  html += "<table class=\"calls\"><tr><th colspan=\"2\">OLD, frame " +
          std::to_string(frame.number) + "</th><th colspan=\"2\">NEW, frame " +
          std::to_string(frame.number) + "</th></tr>\n";
  const auto note = [&](const std::string& text) {
    html += "<tr><td class=\"gap\" colspan=\"4\">" + text + "</td></tr>\n";
  };
  const auto gap = [&](std::size_t lines) {
    note(std::to_string(lines) + (lines == 1 ? " call" : " calls") + " the same");
  };
  // rows counts the rows of calls written across all hunks, without the notes. shownUpTo is the
  // index of the first edit not yet accounted for, and the gaps are measured from it.
  std::size_t rows = 0;
  std::size_t shownUpTo = 0;
  for (const EditHunk& hunk : editHunks(edits, kCallContext)) {
    // A first hunk that begins at edit 120 is preceded by "120 calls the same".
    if (hunk.begin > shownUpTo) gap(hunk.begin - shownUpTo);
    std::size_t i = hunk.begin;
    while (i < hunk.end && rows < kMostCallRows) {
      if (edits[i].kind == LineEdit::Kind::same) {
        html += "<tr>";
        appendCell(html, frame.oldCalls, edits[i].oldLine, "");
        appendCell(html, frame.newCalls, edits[i].newLine, "");
        html += "</tr>\n";
        ++rows;
        ++i;
        continue;
      }
      // Collects the whole run of changes before writing any of it, because the removed and added
      // lines that share a row can lie apart in the edits.
      std::vector<std::size_t> removed, added;
      for (; i < hunk.end && edits[i].kind != LineEdit::Kind::same; ++i) {
        if (edits[i].kind == LineEdit::Kind::removed) removed.push_back(edits[i].oldLine);
        if (edits[i].kind == LineEdit::Kind::added) added.push_back(edits[i].newLine);
      }
      // Lines are paired by their place in the run, not by likeness. With three removed and one
      // added, the first row has both sides and the next two have an empty NEW side.
      for (std::size_t row = 0; row < std::max(removed.size(), added.size()); ++row) {
        html += "<tr>";
        appendCell(html, frame.oldCalls,
                   row < removed.size() ? std::optional(removed[row]) : std::nullopt, "removed");
        appendCell(html, frame.newCalls,
                   row < added.size() ? std::optional(added[row]) : std::nullopt, "added");
        html += "</tr>\n";
        ++rows;
      }
    }
    shownUpTo = i;
    // Edits left over in the hunk mean that the row limit ended the loop. The table has to be
    // closed here, as the return skips the closing below.
    if (i < hunk.end) {
      note("the rest of the calls are not shown, so that the report stays small");
      html += "</table>\n";
      return;
    }
  }
  // Counts the same calls after the last hunk, or all of them when there is no hunk.
  if (edits.size() > shownUpTo) gap(edits.size() - shownUpTo);
  html += "</table>\n";
}

void appendScenario(std::string& html, const ScenarioDifferences& scenario, std::size_t index) {
  const std::string anchor = scenarioAnchor(index);
  html += "<h2 id=\"" + anchor + "\">" + escaped(scenario.name) + "</h2>\n<p>" +
          escaped(summaryLine(scenario)) + "</p>\n";
  for (const ShownFrame& frame : scenario.shown) {
    html += "<h3 id=\"" + anchor + "-frame-" + std::to_string(frame.number) + "\">Frame " +
            std::to_string(frame.number) + "</h3>\n";
    appendPictures(html, frame);
    appendCalls(html, frame);
  }
  // Relies on the shown frames being the first of the differing ones, in the same order: with 12
  // differing and 10 shown, the last two are listed by number.
  if (scenario.differing.size() > scenario.shown.size()) {
    const std::vector<std::size_t> rest(
        scenario.differing.begin() + static_cast<std::ptrdiff_t>(scenario.shown.size()),
        scenario.differing.end());
    html += "<p class=\"rest\">" + std::to_string(rest.size()) + " more " +
            (rest.size() == 1 ? "frame differs" : "frames differ") +
            ", not shown here, so that the report stays small: " + frameRanges(rest) + ".</p>\n";
  }
}

}  // namespace

std::string diffReportHtml(const DiffReportHeading& heading,
                           const std::vector<ScenarioDifferences>& scenarios) {
  // The policy has to allow inline styles, or the browser would ignore the style element that
  // follows. The charset is declared because names and calls are copied in as raw bytes.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
      "style-src 'unsafe-inline'\">\n<title>tallowick-host diff</title>\n<style>";
  html += kStyle;
  html += "</style>\n</head>\n<body>\n<h1>What changed between two builds</h1>\n";
  html += "<p class=\"builds\">OLD: " + escaped(heading.oldModule) +
          "<br>\nNEW: " + escaped(heading.newModule) + "</p>\n";
  // With no registration differences the section is left out, heading included.
  if (!heading.registration.empty()) {
    html += "<h2>What the modules registered</h2>\n<ul class=\"registration\">\n";
    for (const std::string& line : heading.registration)
      html += "<li>" + escaped(line) + "</li>\n";
    html += "</ul>\n";
  }
  html +=
      "<table class=\"summary\">\n<tr><th>scenario</th><th>frames</th><th>differ</th>"
      "<th>which</th></tr>\n";
  // Every scenario gets a row, even one without differing frames, which reads "the same".
  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    const ScenarioDifferences& scenario = scenarios[i];
    html +=
        "<tr><td><a href=\"#" + scenarioAnchor(i) + "\">" + escaped(scenario.name) +
        "</a></td><td>" + std::to_string(scenario.frameCount) + "</td><td>" +
        std::to_string(scenario.differing.size()) + "</td><td>" +
        (scenario.differing.empty() ? std::string("the same") : frameRanges(scenario.differing)) +
        "</td></tr>\n";
  }
  html += "</table>\n";
  // Runs over the same vector in the same order as the table, which is what makes its links land
  // on the right headings.
  for (std::size_t i = 0; i < scenarios.size(); ++i)
    appendScenario(html, scenarios[i], i);
  html += "</body>\n</html>\n";
  return html;
}
