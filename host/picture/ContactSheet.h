#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "pluginsdk/Types.h"

class MonoFont;
struct Image;

// One picture of a whole run: every frame as a small thumbnail in a grid, each captioned with its
// number, its canvas size and whether the module drew anything, so that a run can be reviewed
// at a glance.
class ContactSheet {
 public:
  // Thumbnails fit a cell of this size, keeping their canvas's proportions: a quarter of a
  // 1920 x 1080 frame, where the box's panel and its rows can still be told apart.
  static constexpr std::int32_t kThumbnailWidth = 480;
  static constexpr std::int32_t kThumbnailHeight = 270;
  static constexpr std::int32_t kMostColumns = 4;

  // Lays out a sheet for `frames` frames, to be written to `file` by the caller. Throws HostError
  // (kBadInput), before any frame is drawn, when the sheet would be larger than a picture may be.
  ContactSheet(const std::filesystem::path& file, std::size_t frames);
  ~ContactSheet();
  ContactSheet(const ContactSheet&) = delete;
  ContactSheet& operator=(const ContactSheet&) = delete;

  // Adds frame `number` (from 1, in order): its picture scaled into its cell, and its caption.
  void add(std::size_t number, const Image& picture, Vector2 canvas, bool drawn, MonoFont& font);
  // The sheet as the bytes of a PNG file.
  std::string png() const;

  const std::filesystem::path& file() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};
