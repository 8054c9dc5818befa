#pragma once

#include <string>
#include <vector>

#include "host/diff/FrameDifferences.h"

// The report of a comparison: one HTML file that a browser opens from disk with nothing fetched
// (pictures as data: PNGs, styles in the file, no script) and that nothing in it can make fetch
// anything (its policy allows pictures from data: alone).
struct DiffReportHeading {
  std::string oldModule;  // the paths as given
  std::string newModule;
  std::vector<std::string> registration;  // registrationDifferences()
};

// On top the two builds and a table of the scenarios, each linking to its part; then, for each
// scenario, its shown frames: the changed part of OLD's, NEW's and the difference picture at
// their size, and the two frames' canvas calls side by side with the changed lines marked.
std::string diffReportHtml(const DiffReportHeading& heading,
                           const std::vector<ScenarioDifferences>& scenarios);
