/*
 * Turns a frame's recorded draw calls into pixels. The font and the backdrop are loaded once, at
 * construction; each paint then covers one shared image with the backdrop and replays the
 * recording over it. Paint takes the canvas size as it comes, so unpicturableCanvas is the check
 * to make first.
 */
#include "host/picture/FramePictures.h"

#include "host/common/MessageText.h"
#include "host/files/InputFile.h"
#include "host/picture/Backdrop.h"
#include "host/picture/PictureLimits.h"
#include "host/picture/PngFile.h"
#include "host/picture/RasterCanvas.h"
#include "host/picture/text/MonoFont.h"

namespace {

Backdrop makeBackdrop(const std::optional<std::filesystem::path>& background) {
  if (!background) return Backdrop();
  return Backdrop(readPng(*background));
}

std::unique_ptr<MonoFont> loadFont(const std::optional<std::filesystem::path>& chosen) {
  if (!chosen) return MonoFont::builtIn();
  return std::make_unique<MonoFont>(
      readInputFile(*chosen, {.what = "the font", .maxBytes = kMaxBinaryInputBytes}),
      pathInMessage(*chosen));
}

}  // namespace

// Returns the reason as message text, or an empty string when the canvas can be pictured.
std::string unpicturableCanvas(Vector2 canvas) {
  if (pictureSizeFits(canvas.X, canvas.Y)) return "";
  return "a canvas of " + std::to_string(canvas.X) + " x " + std::to_string(canvas.Y) +
         " cannot be pictured; each side must be 1 to " + std::to_string(kMaxPictureSide) +
         " pixels and the whole at most " + std::to_string(kMaxPicturePixels) + " pixels";
}

struct FramePictures::Parts {
  explicit Parts(const PictureOptions& options)
      : font(loadFont(options.font)), backdrop(makeBackdrop(options.background)) {}

  std::unique_ptr<MonoFont> font;
  Backdrop backdrop;
  Image image;  // reused from frame to frame
};

FramePictures::FramePictures(const PictureOptions& options)
    : parts_(std::make_unique<Parts>(options)) {}

FramePictures::~FramePictures() = default;

const Image& FramePictures::paint(const pluginsdk::sim::DrawList& frame) {
  const Vector2 size = frame.size();
  // Must come before the canvas is made: it sizes the image and overwrites every pixel, clearing
  // the previous frame.
  parts_->backdrop.paint(parts_->image, size.X, size.Y);
  RasterCanvas canvas(parts_->image, size, *parts_->font);
  frame.replay(canvas);
  // The caller gets the shared image itself, which the next paint overwrites.
  return parts_->image;
}

MonoFont& FramePictures::font() {
  return *parts_->font;
}
