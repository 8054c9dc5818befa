/*
 * Builds one large image holding a grid of captioned thumbnails. The constructor settles the
 * columns and the sheet's size from the number of frames and paints the ground; after that, each
 * add works out its cell from the frame number alone, scales the picture into it and writes the
 * caption beneath. The sheet and its column count are the state they share, so a number passed to
 * add must lie within the count the sheet was laid out for. The PNG is encoded from the sheet as
 * it stands when asked for.
 */
#include "host/picture/ContactSheet.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/picture/Image.h"
#include "host/picture/PictureLimits.h"
#include "host/picture/PngFile.h"
#include "host/picture/RasterCanvas.h"
#include "host/picture/Resample.h"
#include "host/picture/text/MonoFont.h"

namespace {

// Separates the cells and also borders the sheet, so each direction has one gap more than it has
// cells.
constexpr std::int32_t kGap = 12;
constexpr std::int32_t kCaptionHeight = 28;
constexpr std::uint8_t kSheetGround[3] = {36, 38, 44};
constexpr std::uint8_t kCellGround[3] = {0, 0, 0};

// Fills a rectangle of the canvas, opaque.
void fill(RasterCanvas& canvas, std::int32_t left, std::int32_t top, std::int32_t width,
          std::int32_t height, const std::uint8_t (&color)[3]) {
  canvas.SetColor(color[0], color[1], color[2], 255);
  canvas.DrawRect({left, top}, {left + width, top + height});
}

}  // namespace

struct ContactSheet::Parts {
  std::filesystem::path file;
  std::int32_t columns = 1;
  Image sheet;
};

ContactSheet::ContactSheet(const std::filesystem::path& file, std::size_t frames)
    : parts_(std::make_unique<Parts>()) {
  parts_->file = file;
  // No frames still lays out one cell, which keeps the column count, a divisor here and in add,
  // above zero.
  const std::size_t count = std::max<std::size_t>(frames, 1);
  const std::size_t columns = std::min<std::size_t>(count, kMostColumns);
  // Rounds up, so a part-filled last row counts: 9 frames in 4 columns give (9 + 3) / 4 = 3 rows.
  const std::size_t rows = (count + columns - 1) / columns;
  // With 4 columns and 3 rows this is 4 * 492 + 12 = 1980 wide and 3 * 310 + 12 = 942 high. 64-bit
  // sums let the check below see the true size before it is narrowed.
  const std::int64_t width = static_cast<std::int64_t>(columns) * (kThumbnailWidth + kGap) + kGap;
  const std::int64_t height =
      static_cast<std::int64_t>(rows) * (kThumbnailHeight + kCaptionHeight + kGap) + kGap;
  if (!pictureSizeFits(width, height)) {
    throw HostError(HostError::kBadInput,
                    pathInMessage(file) + ": a sheet of " + std::to_string(frames) +
                        " frames would be " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels; a picture may have sides of at most " +
                        std::to_string(kMaxPictureSide) + " pixels and at most " +
                        std::to_string(kMaxPicturePixels) +
                        " pixels in all; play fewer frames or use --png");
  }
  parts_->columns = static_cast<std::int32_t>(columns);
  parts_->sheet.resize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  Image& sheet = parts_->sheet;
  RasterCanvas ground(sheet, {sheet.width, sheet.height});
  fill(ground, 0, 0, sheet.width, sheet.height, kSheetGround);
}

ContactSheet::~ContactSheet() = default;

void ContactSheet::add(std::size_t number, const Image& picture, Vector2 canvas, bool drawn,
                       MonoFont& font) {
  Image& sheet = parts_->sheet;
  // Cells fill row by row: in 4 columns, frame 6 has index 5, so column 1 and row 1, with its
  // corner at 504, 322.
  const auto index = static_cast<std::int32_t>(number - 1);
  const std::int32_t cellLeft = kGap + (index % parts_->columns) * (kThumbnailWidth + kGap);
  const std::int32_t cellTop =
      kGap + (index / parts_->columns) * (kThumbnailHeight + kCaptionHeight + kGap);
  RasterCanvas canvasOfSheet(sheet, {sheet.width, sheet.height}, font);
  fill(canvasOfSheet, cellLeft, cellTop, kThumbnailWidth, kThumbnailHeight, kCellGround);

  // The whole frame, its proportions kept, centred in the cell.
  const double fit = std::min(static_cast<double>(kThumbnailWidth) / picture.width,
                              static_cast<double>(kThumbnailHeight) / picture.height);
  // A 1280 x 1024 frame has fit 270 / 1024 and becomes 338 x 270, with 71 pixels of cell ground on
  // either side. The lower bound matters for extreme shapes: the height of a 4000 x 1 frame would
  // round to 0.
  const auto width = std::clamp<std::int32_t>(
      static_cast<std::int32_t>(std::lround(picture.width * fit)), 1, kThumbnailWidth);
  const auto height = std::clamp<std::int32_t>(
      static_cast<std::int32_t>(std::lround(picture.height * fit)), 1, kThumbnailHeight);
  resampleInto(sheet, cellLeft + (kThumbnailWidth - width) / 2,
               cellTop + (kThumbnailHeight - height) / 2, width, height, picture);

  const std::string caption = "#" + std::to_string(number) + "  " + std::to_string(canvas.X) + "x" +
                              std::to_string(canvas.Y) + "  " + (drawn ? "drawn" : "nothing drawn");
  // Scale 2 reads well; a caption too long for it steps down to scale 1.
  const float scale =
      static_cast<double>(caption.size()) * MonoFont::advanceForScale(2.0f) <= kThumbnailWidth
          ? 2.0f
          : 1.0f;
  if (drawn) {
    canvasOfSheet.SetColor(225, 225, 225, 255);
  } else {
    canvasOfSheet.SetColor(240, 170, 80, 255);
  }
  canvasOfSheet.SetPosition({cellLeft, cellTop + kThumbnailHeight + 4});
  canvasOfSheet.DrawString(caption, scale, scale, false, false);
}

std::string ContactSheet::png() const {
  return encodePng(parts_->sheet);
}

const std::filesystem::path& ContactSheet::file() const {
  return parts_->file;
}
