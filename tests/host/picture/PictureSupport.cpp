/*
 * Runs the host once over a scenario and gathers what it left on disk. The trace is read first,
 * because its frame lines give the number of pictures to load and the padding of their file names.
 */
#include "host/picture/PictureSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "host/cli/Commands.h"
#include "host/picture/PictureNames.h"
#include "host/picture/PngFile.h"
#include "support/Files.h"

namespace pictures {

Rgba pixel(const Image& image, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

PicturedRun runPictured(const support::TempDir& dir, const std::string& scenarioJson,
                        const std::filesystem::path& background) {
  RunOptions options;
  options.scenario = dir.write("scenario.json", scenarioJson);
  options.module = TALLOWICK_MODULE;
  options.trace = dir.path() / "scenario.trace";
  options.png = dir.path() / "frames";
  options.quiet = true;
  if (!background.empty()) options.background = background;
  EXPECT_EQ(runScenario(options), 0);

  PicturedRun run;
  run.trace = support::readFile(*options.trace);
  std::istringstream lines(run.trace);
  std::string word;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    fields >> word;
    if (word == "frame") {
      // A frame without rectangles gets its empty list too, which keeps rects and frames in step.
      // A DrawRect line needs a frame line before it, since back() on an empty vector is
      // undefined.
      run.rects.emplace_back();
    } else if (word == "DrawRect") {
      TracedRect rect;
      fields >> rect.start.X >> rect.start.Y >> rect.end.X >> rect.end.Y;
      run.rects.back().push_back(rect);
    }
  }
  for (std::size_t number = 1; number <= run.rects.size(); ++number) {
    run.frames.push_back(readPng(*options.png / pictureFileName(number, run.rects.size())));
  }
  return run;
}

}  // namespace pictures
