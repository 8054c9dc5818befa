// stb_image_write's implementation, compiled once for the host, with zlib's deflate in place of
// its own: stb's compressor is several times slower, and frames are written by the hundred.
#include <zlib.h>

#include <cstdlib>

namespace {

// As stb_image_write expects of a compressor: a buffer from malloc holding the zlib stream, or
// null. Frames are previews, so zlib's fastest level whatever the quality asked for.
unsigned char* deflateWithZlib(unsigned char* data, int length, int* compressedLength,
                               int /*quality*/) {
  uLongf size = compressBound(static_cast<uLong>(length));
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  if (out == nullptr) return nullptr;
  if (compress2(out, &size, data, static_cast<uLong>(length), Z_BEST_SPEED) != Z_OK) {
    std::free(out);
    return nullptr;
  }
  *compressedLength = static_cast<int>(size);
  return out;
}

}  // namespace

#define STBIW_ZLIB_COMPRESS deflateWithZlib
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
