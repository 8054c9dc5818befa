#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/files/InputGuard.h"

// frame-0001.png for frame 1 of a run of `frameCount` frames, and so on; the number has as many
// digits as the run's last one (at least four), so that names sort in frame order.
std::string pictureFileName(std::size_t number, std::size_t frameCount);
// The frame number in a picture's file name (frame-0001.png, frame-12345.png), of any width;
// nullopt for any other name.
std::optional<std::size_t> pictureNumber(std::string_view name);

// The folder that --png fills with one picture per frame of a run.
class PictureFolder {
 public:
  PictureFolder(std::filesystem::path folder, std::size_t frameCount)
      : folder_(std::move(folder)), frameCount_(frameCount) {}

  const std::filesystem::path& path() const { return folder_; }
  // Makes the folder ready, the last check before the first frame: makes it if need be and
  // checks that a picture can be made in it and that no picture this run writes would replace
  // one of `inputs` or something that is not a regular file. Reports on standard error pictures
  // of an earlier run that this run does not replace. A folder made here is removed again when a
  // check fails. Throws HostError (kBadInput).
  void prepare(std::span<const NamedInput> inputs);
  // Puts frame `number`'s picture (PNG bytes) in place; on disk before its rename.
  void write(std::size_t number, std::string_view png);
  // Flushes the folder, making the pictures' names lasting.
  void finish();

 private:
  std::filesystem::path folder_;
  std::size_t frameCount_;
};
