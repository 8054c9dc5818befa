#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

// What a run did, for the lines it ends with.
struct RunOutcome {
  std::size_t framesPlayed = 0;
  std::size_t framesDrawn = 0;  // frames in which the draw callbacks drew anything
  // Why the first frame drew no stats box (for a module with Tallowick's settings), said when no
  // frame drew anything.
  std::optional<std::string> firstFrameWithoutBox;
  std::optional<std::string> trace;               // the trace's file, or "standard output"
  std::optional<std::filesystem::path> pictures;  // the folder of one picture per frame
  std::optional<std::filesystem::path> sheet;
  std::optional<std::filesystem::path> savedSettings;  // when the run rewrote them
};

// Two lines, each ended by a line feed: in how many of the frames played the module drew (and,
// when it drew in none and the box's reason is known, why the first drew nothing), and what was
// written where.
std::string describeRun(const RunOutcome& outcome);

// A line on standard error, redrawn in place on a terminal while frames are pictured, that ends
// in the run's summary. Off a terminal only the summary is written; with --quiet nothing.
class RunReport {
 public:
  RunReport(std::ostream& out, bool terminal, bool quiet)
      : out_(out), terminal_(terminal), quiet_(quiet) {}
  // A run that stops with an error ends the progress line, so that the message starts a line.
  ~RunReport();
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  // Replaces the progress line (on a terminal only).
  void progress(const std::string& text);
  // Ends the progress line with the summary.
  void finish(const RunOutcome& outcome);

 private:
  std::ostream& out_;
  bool terminal_;
  bool quiet_;
  std::size_t shown_ = 0;  // length of the progress line on screen
};
