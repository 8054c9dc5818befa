#include <cstdio>

#include "host/HostError.h"
#include "host/picture/FramePictures.h"

void checkPictureSizes(const Scenario& scenario, const std::string& sourceName) {
  Vector2 canvas = scenario.initial.canvas;
  for (std::size_t i = 0; i < scenario.frames.size(); ++i) {
    if (scenario.frames[i].canvas) canvas = *scenario.frames[i].canvas;
    const bool sidesFit = canvas.X >= 1 && canvas.Y >= 1 && canvas.X <= kMaxPictureSide &&
                          canvas.Y <= kMaxPictureSide;
    if (sidesFit && std::int64_t{canvas.X} * canvas.Y <= kMaxPicturePixels) continue;
    throw HostError(HostError::kBadInput,
                    sourceName + ": frame " + std::to_string(i + 1) + " (frames[" +
                        std::to_string(i) + "]): a canvas of " + std::to_string(canvas.X) + " x " +
                        std::to_string(canvas.Y) + " cannot be pictured; each side must be 1 to " +
                        std::to_string(kMaxPictureSide) + " pixels and the whole at most " +
                        std::to_string(kMaxPicturePixels) + " pixels");
  }
}

std::string pictureFileName(std::size_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04zu.png", number);
  return name;
}
