#include "host/picture/Resample.h"

#include <stb_image_resize.h>

#include <new>

namespace {

stbir_filter filterFor(std::int32_t from, std::int32_t to) {
  return to < from ? STBIR_FILTER_BOX : STBIR_FILTER_TRIANGLE;
}

}  // namespace

void resampleInto(Image& target, std::int32_t left, std::int32_t top, std::int32_t width,
                  std::int32_t height, const Image& source) {
  // Fails only when memory for its rows runs out: the picture limits keep every size within an
  // int.
  if (stbir_resize(source.pixels.data(), source.width, source.height, source.width * 4,
                   target.at(left, top), width, height, target.width * 4, STBIR_TYPE_UINT8, 4, 3,
                   STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                   filterFor(source.width, width), filterFor(source.height, height),
                   STBIR_COLORSPACE_LINEAR, nullptr) == 0) {
    throw std::bad_alloc();
  }
}
