#include "host/picture/PngFile.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/files/InputFile.h"
#include "host/picture/DecodeBudget.h"
#include "host/picture/PictureLimits.h"

std::string encodePng(const Image& image) {
  std::string bytes;
  const auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
  };
  // Every row with the sub filter: stb's default, trying all five filters on each row, doubles
  // the time to encode a frame for a file about 1% smaller.
  stbi_write_force_png_filter = 1;
  // Fails only when memory runs out: the picture limits keep every size well within an int.
  if (stbi_write_png_to_func(append, &bytes, image.width, image.height, 4, image.pixels.data(),
                             image.width * 4) == 0) {
    throw std::bad_alloc();
  }
  return bytes;
}

Image decodePng(std::string_view bytes, const std::string& name) {
  const auto fail = [&](const std::string& what) {
    const char* reason = stbi_failure_reason();
    throw HostError(HostError::kBadInput,
                    name + ": " + what + (reason != nullptr ? std::string(": ") + reason : ""));
  };
  // The decoder keeps its last reason until another failure replaces it, and some failures give
  // none: a message must not carry an earlier file's reason.
  forgetDecoderFailure();
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) fail("too large for a PNG image");
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  // Reads the header only: the size is known, and judged, before anything is decoded.
  if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0) {
    fail("cannot read it as a PNG image");
  }
  if (!pictureSizeFits(width, height)) {
    throw HostError(HostError::kBadInput,
                    name + ": an image of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels is not a usable background (1 to " +
                        std::to_string(kMaxPictureSide) + " pixels a side, at most " +
                        std::to_string(kMaxPicturePixels) + " pixels in all)");
  }
  // What decoding an image of this size needs, at 16 bits a channel and with room for an
  // interlaced one's extra rows, and for the compressed data itself; nothing larger.
  const std::size_t raw = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 8 +
                          static_cast<std::size_t>(height);
  const DecodeBudget budget(2 * raw + 2 * bytes.size() + (1u << 20));
  int decodedWidth = 0;
  int decodedHeight = 0;
  const std::unique_ptr<stbi_uc, void (*)(void*)> rgba(
      stbi_load_from_memory(data, length, &decodedWidth, &decodedHeight, &channels, 4),
      stbi_image_free);
  if (!rgba && budget.exceeded()) {
    throw HostError(HostError::kBadInput,
                    name +
                        ": cannot decode the image: its image data is larger than a picture of " +
                        std::to_string(width) + " x " + std::to_string(height) + " pixels holds");
  }
  if (!rgba || decodedWidth != width || decodedHeight != height) fail("cannot decode the image");
  Image image;
  image.resize(width, height);
  const stbi_uc* from = rgba.get();
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const unsigned alpha = from[i + 3];
    for (std::size_t c = 0; c < 3; ++c)
      image.pixels[i + c] = static_cast<std::uint8_t>((from[i + c] * alpha + 127) / 255);
    image.pixels[i + 3] = 255;
  }
  return image;
}

Image readPng(const std::filesystem::path& path) {
  return decodePng(readInputFile(path, {.what = "the PNG image", .maxBytes = kMaxBinaryInputBytes}),
                   pathInMessage(path));
}
