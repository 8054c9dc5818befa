// stb_image_write's implementation, compiled once for the host, with zlib's deflate in place of
// its own (several times slower), and with the buffer of a whole frame's filtered rows kept from
// one frame to the next: frames are written by the hundred, mostly of one size, and memory fresh
// from the system costs a page fault per page each time.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Allocations at least this large are kept for the next frame when freed.
constexpr std::size_t kKeptBytes = 1u << 20;

struct Block {
  void* memory = nullptr;
  std::size_t size = 0;
};

struct KeptBlocks {
  Block lent;   // the large block in use
  Block spare;  // the large block freed last, for the next
  ~KeptBlocks() { std::free(spare.memory); }
};
thread_local KeptBlocks kept;

void* keptMalloc(std::size_t size) {
  if (size < kKeptBytes) return std::malloc(size);
  Block block = kept.spare;
  if (block.memory != nullptr && block.size >= size) {
    kept.spare = {};
  } else {
    block = {std::malloc(size), size};
    if (block.memory == nullptr) return nullptr;
  }
  kept.lent = block;
  return block.memory;
}

void keptFree(void* memory) {
  if (memory == nullptr) return;
  if (memory != kept.lent.memory) {
    std::free(memory);
    return;
  }
  std::free(kept.spare.memory);
  kept.spare = kept.lent;
  kept.lent = {};
}

void* keptRealloc(void* memory, std::size_t size) {
  void* moved = std::realloc(memory, size);
  if (moved != nullptr && memory != nullptr && memory == kept.lent.memory)
    kept.lent = {moved, size};
  return moved;
}

// As stb_image_write expects of a compressor: a buffer from its allocator holding the zlib
// stream, or null. Frames are previews, so zlib's fastest level whatever the quality asked for.
unsigned char* deflateWithZlib(unsigned char* data, int length, int* compressedLength,
                               int /*quality*/) {
  thread_local std::vector<unsigned char> scratch;  // the worst case's room, kept
  uLongf size = compressBound(static_cast<uLong>(length));
  if (scratch.size() < size) scratch.resize(size);
  if (compress2(scratch.data(), &size, data, static_cast<uLong>(length), Z_BEST_SPEED) != Z_OK)
    return nullptr;
  auto* out = static_cast<unsigned char*>(keptMalloc(size));
  if (out == nullptr) return nullptr;
  std::memcpy(out, scratch.data(), size);
  *compressedLength = static_cast<int>(size);
  return out;
}

}  // namespace

#define STBIW_MALLOC keptMalloc
#define STBIW_REALLOC keptRealloc
#define STBIW_FREE keptFree
#define STBIW_ZLIB_COMPRESS deflateWithZlib
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
