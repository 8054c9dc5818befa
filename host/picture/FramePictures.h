#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/scenario/Scenario.h"
#include "pluginsdk/sim/DrawList.h"

// A frame's canvas is pictured only when each side is 1 to kMaxPictureSide pixels and the whole
// at most kMaxPicturePixels (a little over 8K UHD): larger pictures would take more memory than
// a preview is worth, and a canvas of no pixels has no picture. The trace has no such limit.
inline constexpr std::int32_t kMaxPictureSide = 16384;
inline constexpr std::int64_t kMaxPicturePixels = 40'000'000;

struct PictureOptions {
  std::optional<std::filesystem::path> directory;   // one PNG per frame; none to paint only
  std::optional<std::filesystem::path> background;  // PNG, scaled to each canvas
  std::optional<std::filesystem::path> font;        // in place of fontconfig's DejaVu Sans Mono
};

// Throws HostError (kBadInput) naming the first frame whose canvas cannot be pictured.
void checkPictureSizes(const Scenario& scenario, const std::string& sourceName);

// frame-0001.png for frame 1, and so on.
std::string pictureFileName(std::size_t number);

class MonoFont;
struct Image;

// Paints each frame, and writes it as one PNG per frame into a directory when one is given: the
// backdrop, then what the frame's draw callbacks drew on it. A host built without FreeType and
// libpng refuses to make one.
class FramePictures {
 public:
  // Checks the scenario's canvas sizes, loads the font and the background and makes the
  // directory, all before any frame is drawn. Throws HostError (kBadInput).
  FramePictures(const PictureOptions& options, const Scenario& scenario,
                const std::string& sourceName);
  ~FramePictures();
  FramePictures(const FramePictures&) = delete;
  FramePictures& operator=(const FramePictures&) = delete;

  // Paints frame `number` (from 1): the backdrop at the frame's size, then its recorded calls;
  // writes its picture when there is a directory. The picture stays until the next frame.
  const Image& picture(std::size_t number, const pluginsdk::sim::DrawList& frame);
  // The font the frames are drawn with, for captions about them.
  MonoFont& font();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};
