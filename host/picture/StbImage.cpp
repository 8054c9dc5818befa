// stb_image's implementation, compiled once for the host: PNG only, from memory only, and every
// allocation held to the budget of the picture being decoded (see DecodeBudget.h).
#include <cstdlib>

#include "host/picture/DecodeBudget.h"

namespace {

thread_local std::size_t budget = static_cast<std::size_t>(-1);
thread_local bool refused = false;

bool withinBudget(std::size_t bytes) {
  if (bytes <= budget) return true;
  refused = true;
  return false;
}
void* budgetedMalloc(std::size_t bytes) {
  return withinBudget(bytes) ? std::malloc(bytes) : nullptr;
}
void* budgetedRealloc(void* memory, std::size_t bytes) {
  return withinBudget(bytes) ? std::realloc(memory, bytes) : nullptr;
}

}  // namespace

DecodeBudget::DecodeBudget(std::size_t bytes) : previous_(budget), previousRefused_(refused) {
  budget = bytes;
  refused = false;
}

DecodeBudget::~DecodeBudget() {
  budget = previous_;
  refused = previousRefused_;
}

bool DecodeBudget::exceeded() const {
  return refused;
}

#define STBI_MALLOC budgetedMalloc
#define STBI_REALLOC budgetedRealloc
#define STBI_FREE std::free
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

void forgetDecoderFailure() {
  stbi__g_failure_reason = nullptr;
}
