#include "host/picture/PngFile.h"

#include <png.h>

#include <cstring>
#include <string>

#include "host/HostError.h"
#include "host/scenario/AtomicFile.h"

void writePng(const std::filesystem::path& path, const Image& image) {
  writeFileAtomically(path, [&](const std::filesystem::path& temporary) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    // Frames are previews: fast compression keeps the demo quick at little cost in size.
    png.flags = PNG_IMAGE_FLAG_FAST;
    const int written = png_image_write_to_file(&png, temporary.string().c_str(), 0,
                                                image.pixels.data(), 0, nullptr);
    if (written == 0) {
      const std::string reason = png.message;
      png_image_free(&png);
      throw HostError(HostError::kBadInput, path.string() + ": cannot write the image: " + reason);
    }
  });
}

Image readPng(const std::filesystem::path& path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  const auto fail = [&](const std::string& what) {
    const std::string reason = png.message[0] != '\0' ? std::string(": ") + png.message : "";
    png_image_free(&png);
    throw HostError(HostError::kBadInput, path.string() + ": " + what + reason);
  };
  if (png_image_begin_read_from_file(&png, path.string().c_str()) == 0) {
    fail("cannot read it as a PNG image");
  }
  if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) {
    fail("an image of " + std::to_string(png.width) + " x " + std::to_string(png.height) +
         " pixels is not a usable background (1 to 16384 pixels a side)");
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
