/*
 * Writes one picture file per frame. The constructor prepares the font, backdrop and directory;
 * then each frame goes through begin, drawing on the returned canvas, and end, with finish after
 * the last one. The frames share one image, so a frame must be ended before the next begins.
 */
#include "host/FramePictures.h"

#include <iostream>
#include <system_error>

#include "host/Backdrop.h"
#include "host/FontLookup.h"
#include "host/HostError.h"
#include "host/Image.h"
#include "host/MonoFont.h"
#include "host/PngFile.h"
#include "host/RasterCanvas.h"

namespace {

Backdrop makeBackdrop(const std::optional<std::filesystem::path>& background) {
  if (!background) return Backdrop();
  return Backdrop(readPng(*background));
}

}  // namespace

// Holds what outlives a single frame, so the font and background are loaded once per run.
struct FramePictures::Parts {
  Parts(const PictureOptions& options, std::size_t frames)
      : options(options),
        frameCount(frames),
        font(options.font ? *options.font : findDefaultFont()),
        backdrop(makeBackdrop(options.background)) {}

  PictureOptions options;
  std::size_t frameCount;
  MonoFont font;
  Backdrop backdrop;
  Image image;  // reused from frame to frame
  std::optional<RasterCanvas> canvas;
  std::size_t number = 0;
};

FramePictures::FramePictures(const PictureOptions& options, const Scenario& scenario,
                             const std::string& sourceName) {
  // Comes before the font is loaded and the directory made, so a throw here leaves nothing on
  // disk.
  checkPictureSizes(scenario, sourceName);
  parts_ = std::make_unique<Parts>(options, scenario.frames.size());
  std::error_code error;
  std::filesystem::create_directories(options.directory, error);
  // create_directories also returns false for a directory that already exists, so the error code
  // and this second test decide instead.
  if (error || !std::filesystem::is_directory(options.directory)) {
    throw HostError(HostError::kBadInput, options.directory.string() +
                                              ": cannot make the picture directory" +
                                              (error ? ": " + error.message() : std::string()));
  }
}

FramePictures::~FramePictures() = default;

pluginsdk::sim::Canvas& FramePictures::begin(std::size_t number, Vector2 size) {
  parts_->number = number;
  parts_->backdrop.paint(parts_->image, size.X, size.Y);
  // Replaces the previous frame's canvas, so a reference from an earlier begin is no longer valid.
  parts_->canvas.emplace(parts_->image, size, parts_->font);
  return *parts_->canvas;
}

void FramePictures::end() {
  writePng(parts_->options.directory / pictureFileName(parts_->number), parts_->image);
  if (parts_->options.progress) {
    // The carriage return makes each report overwrite the last on the same line.
    std::cerr << "\rtallowick-host: frame " << parts_->number << " of " << parts_->frameCount
              << " pictured in " << parts_->options.directory.string() << std::flush;
  }
}

void FramePictures::finish() {
  // The number stays 0 until a frame begins, so a run without frames prints no stray line end.
  if (parts_->options.progress && parts_->number > 0) std::cerr << "\n" << std::flush;
}
