#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/picture/Image.h"
#include "pluginsdk/Types.h"
#include "support/TempDir.h"

namespace pictures {

using Rgba = std::array<std::uint8_t, 4>;
Rgba pixel(const Image& image, std::int32_t x, std::int32_t y);

// A rectangle as the trace gives it, start corner then end corner.
struct TracedRect {
  Vector2 start;
  Vector2 end;
};

// One run of the host over a scenario, with pictures and the trace.
struct PicturedRun {
  std::vector<Image> frames;
  std::string trace;
  // Per frame, the DrawRect calls in the order the trace lists them.
  std::vector<std::vector<TracedRect>> rects;
};

// Runs the module over `scenarioJson` with --png (and the extra options given), reads back every
// picture and the trace.
PicturedRun runPictured(const support::TempDir& dir, const std::string& scenarioJson,
                        const std::filesystem::path& background = {});

}  // namespace pictures
