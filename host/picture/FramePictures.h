#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/picture/Image.h"
#include "pluginsdk/Types.h"
#include "pluginsdk/sim/DrawList.h"

class MonoFont;

struct PictureOptions {
  std::optional<std::filesystem::path> background;  // PNG, scaled to each canvas
  std::optional<std::filesystem::path> font;        // in place of the built-in DejaVu Sans Mono
};

// Why a frame's canvas of this size cannot be pictured ("a canvas of 0 x 1080 cannot be
// pictured; each side must be ..."), or "" when it can.
std::string unpicturableCanvas(Vector2 canvas);

// Paints frames: the backdrop at the frame's canvas size, then what its draw callbacks drew on it.
class FramePictures {
 public:
  // Loads the font and the background. Throws HostError (kBadInput) naming the file that cannot
  // be used.
  explicit FramePictures(const PictureOptions& options);
  ~FramePictures();
  FramePictures(const FramePictures&) = delete;
  FramePictures& operator=(const FramePictures&) = delete;

  // The frame's picture, at the canvas size it was drawn for, which must be one that can be
  // pictured. It stays until the next frame is painted.
  const Image& paint(const pluginsdk::sim::DrawList& frame);
  // The font the frames are drawn with, for captions about them.
  MonoFont& font();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};
