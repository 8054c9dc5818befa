#include "host/FramePictures.h"

#include <cstdio>
#include <iostream>
#include <system_error>

#include "host/FontLookup.h"
#include "host/HostError.h"
#include "host/PngFile.h"

namespace {

Backdrop makeBackdrop(const std::optional<std::filesystem::path>& background) {
  if (!background) return Backdrop();
  return Backdrop(readPng(*background));
}

}  // namespace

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

FramePictures::FramePictures(const PictureOptions& options, const Scenario& scenario,
                             const std::string& sourceName)
    : options_(options),
      frameCount_((checkPictureSizes(scenario, sourceName), scenario.frames.size())),
      font_(options.font ? *options.font : findDefaultFont()),
      backdrop_(makeBackdrop(options.background)) {
  std::error_code error;
  std::filesystem::create_directories(options_.directory, error);
  if (error || !std::filesystem::is_directory(options_.directory)) {
    throw HostError(HostError::kBadInput, options_.directory.string() +
                                              ": cannot make the picture directory" +
                                              (error ? ": " + error.message() : std::string()));
  }
}

std::string FramePictures::fileName(std::size_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04zu.png", number);
  return name;
}

pluginsdk::sim::Canvas& FramePictures::begin(std::size_t number, Vector2 size) {
  number_ = number;
  backdrop_.paint(image_, size.X, size.Y);
  canvas_.emplace(image_, size, font_);
  return *canvas_;
}

void FramePictures::end() {
  writePng(options_.directory / fileName(number_), image_);
  if (options_.progress) {
    std::cerr << "\rtallowick-host: frame " << number_ << " of " << frameCount_ << " pictured in "
              << options_.directory.string() << std::flush;
  }
}

void FramePictures::finish() {
  if (options_.progress && number_ > 0) std::cerr << "\n" << std::flush;
}
