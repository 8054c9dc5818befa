// stb_image_write's implementation, compiled once for the host, with zlib's deflate in place of
// its own (several times slower), and with the large buffers of a frame (its filtered rows, its
// deflated stream, its PNG bytes) kept from one frame to the next: frames are written by the
// hundred, mostly of one size, and memory fresh from the system costs a page fault per page each
// time.
#include <zlib.h>

#include <array>
#include <cstdlib>

namespace {

// Allocations at least this large are kept for the next frame when freed.
constexpr std::size_t kKeptBytes = 1u << 20;
// A frame's large buffers, at most.
constexpr std::size_t kKeptCount = 3;

struct Block {
  void* memory = nullptr;
  std::size_t size = 0;
};

struct KeptBlocks {
  std::array<Block, kKeptCount> lent;   // large blocks in use
  std::array<Block, kKeptCount> spare;  // large blocks freed, for the next
  ~KeptBlocks() {
    for (const Block& block : spare)
      std::free(block.memory);
  }
};
thread_local KeptBlocks kept;

void* keptMalloc(std::size_t size) {
  if (size < kKeptBytes) return std::malloc(size);
  // The smallest spare block that is large enough, so that each buffer finds its own again. One
  // over twice the size is a larger frame's, given back rather than kept for good.
  Block* fitting = nullptr;
  for (Block& block : kept.spare) {
    if (block.memory != nullptr && block.size / 2 > size) {
      std::free(block.memory);
      block = {};
    }
    if (block.memory != nullptr && block.size >= size &&
        (fitting == nullptr || block.size < fitting->size))
      fitting = &block;
  }
  Block block;
  if (fitting != nullptr) {
    block = *fitting;
    *fitting = {};
  } else {
    block = {std::malloc(size), size};
    if (block.memory == nullptr) return nullptr;
  }
  for (Block& slot : kept.lent) {
    if (slot.memory == nullptr) {
      slot = block;
      break;
    }
  }
  return block.memory;
}

void keptFree(void* memory) {
  if (memory == nullptr) return;
  for (Block& lent : kept.lent) {
    if (lent.memory != memory) continue;
    // Kept in an empty place, or in place of the smallest spare block.
    Block* place = &kept.spare[0];
    for (Block& spare : kept.spare) {
      if (spare.memory == nullptr) {
        place = &spare;
        break;
      }
      if (spare.size < place->size) place = &spare;
    }
    std::free(place->memory);
    *place = lent;
    lent = {};
    return;
  }
  std::free(memory);
}

void* keptRealloc(void* memory, std::size_t size) {
  void* moved = std::realloc(memory, size);
  if (moved == nullptr || memory == nullptr) return moved;
  for (Block& lent : kept.lent) {
    if (lent.memory == memory) lent = {moved, size};
  }
  return moved;
}

// As stb_image_write expects of a compressor: a buffer from its allocator holding the zlib
// stream, or null. zlib deflates straight into it, given room for the worst case. Frames are
// previews, so zlib's fastest level whatever the quality asked for.
unsigned char* deflateWithZlib(unsigned char* data, int length, int* compressedLength,
                               int /*quality*/) {
  uLongf size = compressBound(static_cast<uLong>(length));
  auto* out = static_cast<unsigned char*>(keptMalloc(size));
  if (out == nullptr) return nullptr;
  if (compress2(out, &size, data, static_cast<uLong>(length), Z_BEST_SPEED) != Z_OK) {
    keptFree(out);
    return nullptr;
  }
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
