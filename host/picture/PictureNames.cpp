#include "host/picture/PictureNames.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

std::string pictureFileName(std::size_t number, std::size_t frameCount) {
  // As wide as the run's last number, so that names sort in frame order; at least four digits.
  const int width = std::max(4, static_cast<int>(std::to_string(frameCount).size()));
  char name[48];
  std::snprintf(name, sizeof name, "frame-%0*zu.png", width, number);
  return name;
}

std::optional<std::size_t> pictureNumber(std::string_view name) {
  if (!name.starts_with("frame-") || !name.ends_with(".png")) return std::nullopt;
  const std::string_view digits = name.substr(6, name.size() - 10);
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      digits.front() == '+')
    return std::nullopt;
  return number;
}
