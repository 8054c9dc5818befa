#include "host/picture/FramePictures.h"

#include <iostream>
#include <system_error>

#include "host/HostError.h"
#include "host/picture/Backdrop.h"
#include "host/picture/FontLookup.h"
#include "host/picture/Image.h"
#include "host/picture/MonoFont.h"
#include "host/picture/PngFile.h"
#include "host/picture/RasterCanvas.h"

namespace {

Backdrop makeBackdrop(const std::optional<std::filesystem::path>& background) {
  if (!background) return Backdrop();
  return Backdrop(readPng(*background));
}

}  // namespace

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
  std::size_t number = 0;
};

FramePictures::FramePictures(const PictureOptions& options, const Scenario& scenario,
                             const std::string& sourceName) {
  checkPictureSizes(scenario, sourceName);
  parts_ = std::make_unique<Parts>(options, scenario.frames.size());
  std::error_code error;
  std::filesystem::create_directories(options.directory, error);
  if (error || !std::filesystem::is_directory(options.directory)) {
    throw HostError(HostError::kBadInput, options.directory.string() +
                                              ": cannot make the picture directory" +
                                              (error ? ": " + error.message() : std::string()));
  }
}

FramePictures::~FramePictures() = default;

void FramePictures::picture(std::size_t number, const pluginsdk::sim::DrawList& frame) {
  parts_->number = number;
  const Vector2 size = frame.size();
  parts_->backdrop.paint(parts_->image, size.X, size.Y);
  RasterCanvas canvas(parts_->image, size, parts_->font);
  frame.replay(canvas);
  writePng(parts_->options.directory / pictureFileName(number), parts_->image);
  if (parts_->options.progress) {
    std::cerr << "\rtallowick-host: frame " << number << " of " << parts_->frameCount
              << " pictured in " << parts_->options.directory.string() << std::flush;
  }
}

void FramePictures::finish() {
  if (parts_->options.progress && parts_->number > 0) std::cerr << "\n" << std::flush;
}
