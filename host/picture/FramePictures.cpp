/*
 * Renders each recorded frame over a backdrop and, when a directory was chosen, saves it there as
 * a numbered PNG. Construction checks sizes and loads the font and background, so bad input fails
 * before a frame is drawn. prepareFolder() belongs before the first picture(), which expects the
 * directory to exist, and finish() after the last. One image is shared by all frames, and
 * encoded() reads whatever picture() last left in it.
 */
#include "host/picture/FramePictures.h"

#include <iostream>
#include <system_error>
#include <vector>

#include "host/common/HostError.h"
#include "host/files/FileReplacement.h"
#include "host/files/InputFile.h"
#include "host/picture/Backdrop.h"
#include "host/picture/Image.h"
#include "host/picture/PngFile.h"
#include "host/picture/RasterCanvas.h"
#include "host/picture/text/FontLookup.h"
#include "host/picture/text/MonoFont.h"

namespace {

Backdrop makeBackdrop(const std::optional<std::filesystem::path>& background) {
  if (!background) return Backdrop();
  return Backdrop(readPng(*background));
}

std::filesystem::path checkedFont(const std::optional<std::filesystem::path>& chosen) {
  std::filesystem::path file = chosen ? *chosen : findDefaultFont();
  checkInputFile(file, {.what = "the font", .maxBytes = kMaxBinaryInputBytes});
  return file;
}

// The folders of `folder` that do not exist yet, outermost first.
std::vector<std::filesystem::path> missingFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  // Climbs until an ancestor exists, putting each missing folder in front: for a/b/c with only a
  // present, the result is a/b, then a/b/c.
  for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, error);
       at = at.parent_path()) {
    missing.insert(missing.begin(), at);
    // A root is its own parent, so a missing one, such as an absent drive, would otherwise keep
    // this loop going without end.
    if (at == at.parent_path()) break;
  }
  return missing;
}

}  // namespace

struct FramePictures::Parts {
  Parts(const PictureOptions& options, std::size_t frames)
      : options(options),
        frameCount(frames),
        fontFile(checkedFont(options.font)),
        font(fontFile),
        backdrop(makeBackdrop(options.background)) {}

  PictureOptions options;
  std::size_t frameCount;
  // Must stay declared before the font, which is constructed from it; members are initialised in
  // declaration order.
  std::filesystem::path fontFile;
  MonoFont font;
  Backdrop backdrop;
  Image image;  // reused from frame to frame
};

FramePictures::FramePictures(const PictureOptions& options, const Scenario& scenario,
                             const std::string& sourceName) {
  // Comes first so that a scenario with a frame of a refused size fails before the font or
  // background is read.
  checkPictureSizes(scenario, sourceName);
  parts_ = std::make_unique<Parts>(options, scenario.frames.size());
}

const std::filesystem::path& FramePictures::fontFile() const {
  return parts_->fontFile;
}

void FramePictures::prepareFolder(std::span<const NamedInput> inputs) {
  if (!parts_->options.directory) return;
  const std::filesystem::path& folder = *parts_->options.directory;
  // Listed before anything is created; afterwards nothing would tell this run's folders from those
  // already there.
  const std::vector<std::filesystem::path> made = missingFolders(folder);
  const auto fail = [&](const std::string& message) {
    // A refused run leaves no folder of its own behind.
    std::error_code ignored;
    // Innermost first, since a folder can be removed only when empty. One that has gained other
    // files stays, and its error is dropped.
    for (auto at = made.rbegin(); at != made.rend(); ++at)
      std::filesystem::remove(*at, ignored);
    throw HostError(HostError::kBadInput, message);
  };
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    fail(folder.string() + ": cannot make the picture directory" +
         (error ? ": " + error.message() : std::string()));
  }
  std::size_t stale = 0;
  std::string firstStale;
  try {
    // A picture can be made here (the probe's temporary file is removed at once).
    FileReplacement(folder / pictureFileName(1, parts_->frameCount), "the picture").discard();
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      const std::optional<std::size_t> number = pictureNumber(name);
      // Files not named like pictures are neither counted nor checked.
      if (!number) continue;
      // A number in range is not enough: the name must be exactly what this run would write, so
      // the same number spelled otherwise counts as stale.
      const bool ours = *number >= 1 && *number <= parts_->frameCount &&
                        name == pictureFileName(*number, parts_->frameCount);
      if (!ours) {
        ++stale;
        // Directory order is unspecified; keeping the smallest name makes the note the same each
        // time.
        if (firstStale.empty() || name < firstStale) firstStale = name;
        continue;
      }
      // A file about to be replaced may also be one of the run's inputs, which is refused here
      // before any frame is written.
      refuseOverwritingInput(entry.path(), "a picture", inputs);
      // What cannot be replaced is found now, not at its frame.
      FileReplacement(entry.path(), "the picture").discard();
    }
  } catch (const HostError& refused) {
    // Goes through the same clean-up as other refusals, and comes out as kBadInput whatever kind
    // it was.
    fail(refused.what());
  } catch (const std::filesystem::filesystem_error& refused) {
    fail(folder.string() + ": cannot read the picture directory: " + refused.code().message());
  }
  // Stale pictures are only reported: they stay on disk and the run goes on.
  if (stale > 0) {
    std::cerr << "tallowick-host: note: " << folder.string() << " holds " << stale
              << (stale == 1 ? " picture" : " pictures") << " that this run does not write (first "
              << firstStale << "), left from an earlier run; they are not this run's frames\n";
  }
}

FramePictures::~FramePictures() = default;

// The returned reference is to the shared image, which the next call paints over, so the caller
// must use or copy it before then.
const Image& FramePictures::picture(std::size_t number, const pluginsdk::sim::DrawList& frame) {
  const Vector2 size = frame.size();
  // Covers the whole image at this frame's size, so nothing of the previous frame shows through.
  parts_->backdrop.paint(parts_->image, size.X, size.Y);
  RasterCanvas canvas(parts_->image, size, parts_->font);
  frame.replay(canvas);
  if (parts_->options.directory) {
    // Each picture is on disk before its rename; the folder is flushed once, at the end.
    const std::filesystem::path file =
        *parts_->options.directory / pictureFileName(number, parts_->frameCount);
    FileReplacement replacement(file, "the picture");
    replacement.write(encodePng(parts_->image, file));
    replacement.commit(FileReplacement::FolderFlush::later);
  }
  return parts_->image;
}

std::string FramePictures::encoded(const std::filesystem::path& file) const {
  return encodePng(parts_->image, file);
}

MonoFont& FramePictures::font() {
  return parts_->font;
}

// Makes up for the folder flush that each commit in picture() put off.
void FramePictures::finish() {
  if (parts_->options.directory) flushFolder(*parts_->options.directory);
}
