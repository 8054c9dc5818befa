#include "host/picture/FramePictures.h"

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
  explicit Parts(const PictureOptions& options)
      : options(options),
        font(options.font ? *options.font : findDefaultFont()),
        backdrop(makeBackdrop(options.background)) {}

  PictureOptions options;
  MonoFont font;
  Backdrop backdrop;
  Image image;  // reused from frame to frame
};

FramePictures::FramePictures(const PictureOptions& options, const Scenario& scenario,
                             const std::string& sourceName) {
  checkPictureSizes(scenario, sourceName);
  parts_ = std::make_unique<Parts>(options);
  if (!options.directory) return;
  const std::filesystem::path& directory = *options.directory;
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error || !std::filesystem::is_directory(directory)) {
    throw HostError(HostError::kBadInput, directory.string() +
                                              ": cannot make the picture directory" +
                                              (error ? ": " + error.message() : std::string()));
  }
}

FramePictures::~FramePictures() = default;

const Image& FramePictures::picture(std::size_t number, const pluginsdk::sim::DrawList& frame) {
  const Vector2 size = frame.size();
  parts_->backdrop.paint(parts_->image, size.X, size.Y);
  RasterCanvas canvas(parts_->image, size, parts_->font);
  frame.replay(canvas);
  if (parts_->options.directory) {
    writePng(*parts_->options.directory / pictureFileName(number), parts_->image);
  }
  return parts_->image;
}

MonoFont& FramePictures::font() {
  return parts_->font;
}
