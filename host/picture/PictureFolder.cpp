#include "host/picture/PictureFolder.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <system_error>
#include <vector>

#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "host/files/FileReplacement.h"

namespace {

// The folders of `folder` that do not exist yet, outermost first.
std::vector<std::filesystem::path> missingFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, error);
       at = at.parent_path()) {
    missing.insert(missing.begin(), at);
    if (at == at.parent_path()) break;
  }
  return missing;
}

}  // namespace

std::string pictureFileName(std::size_t number, std::size_t frameCount) {
  // As wide as the run's last number, so that names sort in frame order; at least four digits.
  const int width = std::max(4, static_cast<int>(std::to_string(frameCount).size()));
  char name[48];
  std::snprintf(name, sizeof name, "frame-%0*zu.png", width, number);
  return name;
}

std::optional<std::size_t> pictureNumber(std::string_view name) {
  if (!name.starts_with("frame-") || !name.ends_with(".png")) return std::nullopt;
  const std::string_view digits = name.substr(6, name.size() - 10);
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      digits.front() == '+')
    return std::nullopt;
  return number;
}

void PictureFolder::prepare(std::span<const NamedInput> inputs) {
  const std::filesystem::path& folder = folder_;
  const std::vector<std::filesystem::path> made = missingFolders(folder);
  const auto fail = [&](const std::string& message) {
    // A refused run leaves no folder of its own behind.
    std::error_code ignored;
    for (auto at = made.rbegin(); at != made.rend(); ++at)
      std::filesystem::remove(*at, ignored);
    throw HostError(HostError::kBadInput, message);
  };
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    fail(pathText(folder) + ": cannot make the picture directory" +
         (error ? ": " + error.message() : std::string()));
  }
  std::size_t stale = 0;
  std::string firstStale;
  try {
    // A picture can be made here (the probe's temporary file is removed at once).
    FileReplacement(folder / pictureFileName(1, frameCount_), "the picture").discard();
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(folder)) {
      const std::string name = pathText(entry.path().filename());
      const std::optional<std::size_t> number = pictureNumber(name);
      if (!number) continue;
      const bool ours =
          *number >= 1 && *number <= frameCount_ && name == pictureFileName(*number, frameCount_);
      if (!ours) {
        ++stale;
        if (firstStale.empty() || name < firstStale) firstStale = name;
        continue;
      }
      refuseOverwritingInput(entry.path(), "a picture", inputs);
      // What cannot be replaced is found now, not at its frame.
      FileReplacement(entry.path(), "the picture").discard();
    }
  } catch (const HostError& refused) {
    fail(refused.what());
  } catch (const std::filesystem::filesystem_error& refused) {
    fail(pathText(folder) + ": cannot read the picture directory: " + refused.code().message());
  }
  if (stale > 0) {
    std::cerr << "tallowick-host: note: " << pathText(folder) << " holds " << stale
              << (stale == 1 ? " picture" : " pictures") << " that this run does not write (first "
              << firstStale << "), left from an earlier run; they are not this run's frames\n";
  }
}

void PictureFolder::write(std::size_t number, std::string_view png) {
  // Each picture is on disk before its rename; the folder is flushed once, at the end.
  FileReplacement replacement(folder_ / pictureFileName(number, frameCount_), "the picture");
  replacement.write(png);
  replacement.commit(FileReplacement::FolderFlush::later);
}

void PictureFolder::finish() {
  flushFolder(folder_);
}
