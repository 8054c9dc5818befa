#pragma once

#include <cstdint>

#include "pluginsdk/Export.h"

// A value that stands for one game object by its address; address 0 stands for nothing.
class PLUGINSDK_API ActorWrapper {
 public:
  explicit ActorWrapper(std::uint64_t address) : memory_address(address) {}

  bool IsNull() const { return memory_address == 0; }

  std::uint64_t memory_address;
};
