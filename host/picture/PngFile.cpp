#include "host/picture/PngFile.h"

#include <png.h>

#include <cstring>
#include <string>

#include "host/common/HostError.h"
#include "host/files/FileReplacement.h"
#include "host/files/InputFile.h"
#include "host/picture/PictureLimits.h"

std::string encodePng(const Image& image, const std::filesystem::path& path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  // Frames are previews: fast compression keeps the demo quick at little cost in size.
  png.flags = PNG_IMAGE_FLAG_FAST;
  const auto fail = [&] {
    const std::string reason = png.message;
    png_image_free(&png);
    throw HostError(HostError::kBadInput, path.string() + ": cannot write the image: " + reason);
  };
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr) == 0)
    fail();
  std::string bytes(size, '\0');
  if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr) == 0)
    fail();
  bytes.resize(size);
  return bytes;
}

void writePng(const std::filesystem::path& path, const Image& image) {
  // Made in memory, then written through FileReplacement, which alone touches the folder.
  replaceFile(path, encodePng(image, path), "the image");
}

Image readPng(const std::filesystem::path& path) {
  const std::string bytes =
      readInputFile(path, {.what = "the PNG image", .maxBytes = kMaxBinaryInputBytes});
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  const auto fail = [&](const std::string& what) {
    const std::string reason = png.message[0] != '\0' ? std::string(": ") + png.message : "";
    png_image_free(&png);
    throw HostError(HostError::kBadInput, path.string() + ": " + what + reason);
  };
  // Reads the header only: the size is known, and judged, before anything is decoded.
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
    fail("cannot read it as a PNG image");
  }
  if (!pictureSizeFits(png.width, png.height)) {
    fail("an image of " + std::to_string(png.width) + " x " + std::to_string(png.height) +
         " pixels is not a usable background (1 to " + std::to_string(kMaxPictureSide) +
         " pixels a side, at most " + std::to_string(kMaxPicturePixels) + " pixels in all)");
  }
  png.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png));
  const png_color black{0, 0, 0};
  if (png_image_finish_read(&png, &black, rgb.data(), 0, nullptr) == 0) {
    fail("cannot decode the image");
  }
  Image image;
  image.resize(static_cast<std::int32_t>(png.width), static_cast<std::int32_t>(png.height));
  for (std::size_t i = 0, n = rgb.size() / 3; i < n; ++i) {
    std::memcpy(&image.pixels[i * 4], &rgb[i * 3], 3);
    image.pixels[i * 4 + 3] = 255;
  }
  png_image_free(&png);
  return image;
}
