#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/files/InputGuard.h"
#include "host/picture/PictureLimits.h"
#include "host/scenario/Scenario.h"
#include "pluginsdk/sim/DrawList.h"

struct PictureOptions {
  std::optional<std::filesystem::path> directory;   // one PNG per frame; none to paint only
  std::optional<std::filesystem::path> background;  // PNG, scaled to each canvas
  std::optional<std::filesystem::path> font;        // in place of fontconfig's DejaVu Sans Mono
};

// Throws HostError (kBadInput) naming the first frame whose canvas cannot be pictured.
void checkPictureSizes(const Scenario& scenario, const std::string& sourceName);

// frame-0001.png for frame 1 of a run of `frameCount` frames, and so on; the number has as many
// digits as the run's last one (at least four), so that names sort in frame order.
std::string pictureFileName(std::size_t number, std::size_t frameCount);
// The frame number in a picture's file name (frame-0001.png, frame-12345.png), of any width;
// nullopt for any other name.
std::optional<std::size_t> pictureNumber(std::string_view name);

class MonoFont;
struct Image;

// Paints each frame, and writes it as one PNG per frame into a directory when one is given: the
// backdrop, then what the frame's draw callbacks drew on it. A host built without FreeType and
// libpng refuses to make one.
class FramePictures {
 public:
  // Checks the scenario's canvas sizes and loads the font and the background. Throws HostError
  // (kBadInput).
  FramePictures(const PictureOptions& options, const Scenario& scenario,
                const std::string& sourceName);
  ~FramePictures();
  FramePictures(const FramePictures&) = delete;
  FramePictures& operator=(const FramePictures&) = delete;

  // The font file in use, an input of the run.
  const std::filesystem::path& fontFile() const;
  // Makes the folder ready (when there is one), the last check before the first frame: makes it if
  // need be and checks that a picture can be made in it and that no picture this run writes would
  // replace one of `inputs` or something that is not a regular file. Reports on standard error
  // pictures of an earlier run that this run does not replace. A folder made here is removed again
  // when a check fails. Throws HostError (kBadInput).
  void prepareFolder(std::span<const NamedInput> inputs);
  // Paints frame `number` (from 1): the backdrop at the frame's size, then its recorded calls;
  // writes its picture when there is a folder. The picture stays until the next frame.
  const Image& picture(std::size_t number, const pluginsdk::sim::DrawList& frame);
  // The picture painted last, as the bytes of a PNG file; `file` names it in a message.
  std::string encoded(const std::filesystem::path& file) const;
  // The font the frames are drawn with, for captions about them.
  MonoFont& font();
  // Flushes the folder, making the pictures' names lasting.
  void finish();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};
