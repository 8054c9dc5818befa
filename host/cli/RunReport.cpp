/*
 * Words the closing summary of a run and keeps a progress line that is redrawn in place on a
 * terminal. shown_ ties the RunReport methods together: progress raises it to the widest line
 * drawn, finish uses it to blank out leftovers and sets it back to 0, and the destructor ends a
 * line still standing when finish did not.
 */
#include "host/cli/RunReport.h"

#include <algorithm>

#include "host/common/MessageText.h"
#include "host/picture/PictureNames.h"

namespace {

std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string describeRun(const RunOutcome& outcome) {
  std::string text = "tallowick-host: the module drew in " + std::to_string(outcome.framesDrawn) +
                     " of " + counted(outcome.framesPlayed, "frame", "frames");
  // One drawn frame is enough to leave the reason out.
  if (outcome.framesDrawn == 0 && outcome.framesPlayed > 0 && outcome.firstFrameWithoutBox)
    text += ": in frame 1 " + *outcome.firstFrameWithoutBox;
  text += "\n";
  std::string written;
  const auto add = [&](const std::string& item) {
    written += (written.empty() ? "" : "; ") + item;
  };
  if (outcome.trace) add("trace in " + *outcome.trace);
  if (outcome.pictures) {
    // The first and the last file, when there are any.
    std::string files;
    // Twelve frames name the first and the last file, one frame names one file, and none leaves
    // the brackets out.
    if (outcome.framesPlayed > 0) files = " (" + pictureFileName(1, outcome.framesPlayed);
    if (outcome.framesPlayed > 1)
      files += " to " + pictureFileName(outcome.framesPlayed, outcome.framesPlayed);
    if (outcome.framesPlayed > 0) files += ")";
    add(counted(outcome.framesPlayed, "picture", "pictures") + " in " +
        pathInMessage(*outcome.pictures) + files);
  }
  if (outcome.sheet) add("sheet in " + pathInMessage(*outcome.sheet));
  if (outcome.savedSettings) add("saved settings in " + pathInMessage(*outcome.savedSettings));
  text += "tallowick-host: " +
          (written.empty() ? "nothing written (--trace, --png and --sheet keep what was drawn)"
                           : written) +
          "\n";
  return text;
}

RunReport::~RunReport() {
  if (shown_ > 0) out_ << "\n" << std::flush;
}

void RunReport::progress(const std::string& text) {
  if (quiet_ || !terminal_) return;
  out_ << "\r" << text;
  // After a line of 40 characters, one of 35 gets 5 blanks to cover the old tail.
  if (text.size() < shown_) out_ << std::string(shown_ - text.size(), ' ');
  out_ << std::flush;
  shown_ = std::max(shown_, text.size());
}

void RunReport::finish(const RunOutcome& outcome) {
  if (quiet_) return;
  std::string summary = describeRun(outcome);
  if (shown_ > 0) {
    // Over the progress line: blanks clear what the first line does not cover.
    const std::size_t firstLine = summary.find('\n');
    // The blanks go before the line feed: a first line of 30 over a progress line of 42 gets 12.
    if (firstLine < shown_) summary.insert(firstLine, shown_ - firstLine, ' ');
    out_ << "\r";
  }
  out_ << summary << std::flush;
  shown_ = 0;
}
