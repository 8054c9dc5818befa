// stb_image's implementation, compiled once for the host: PNG only, from memory only, and every
// allocation held to the budget of the picture being decoded (see DecodeBudget.h).
#include <cstdlib>

#include "host/picture/DecodeBudget.h"

namespace {

thread_local std::size_t budget = static_cast<std::size_t>(-1);

void* budgetedMalloc(std::size_t bytes) {
  return bytes > budget ? nullptr : std::malloc(bytes);
}
void* budgetedRealloc(void* memory, std::size_t bytes) {
  return bytes > budget ? nullptr : std::realloc(memory, bytes);
}

}  // namespace

DecodeBudget::DecodeBudget(std::size_t bytes) : previous_(budget) {
  budget = bytes;
}

DecodeBudget::~DecodeBudget() {
  budget = previous_;
}

#define STBI_MALLOC budgetedMalloc
#define STBI_REALLOC budgetedRealloc
#define STBI_FREE std::free
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
