#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// frame-0001.png for frame 1 of a run of `frameCount` frames, and so on; the number has as many
// digits as the run's last one (at least four), so that names sort in frame order.
std::string pictureFileName(std::size_t number, std::size_t frameCount);
// The frame number in a picture's file name (frame-0001.png, frame-12345.png), of any width;
// nullopt for any other name.
std::optional<std::size_t> pictureNumber(std::string_view name);
