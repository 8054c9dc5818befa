#pragma once

#include <cstdint>
#include <string>

#include "pluginsdk/Export.h"

// A game-side text. ToString copies it out as bytes; a null text gives "".
class PLUGINSDK_API UnrealStringWrapper {
 public:
  explicit UnrealStringWrapper(std::uint64_t address) : memory_address(address) {}

  std::string ToString() const;

  std::uint64_t memory_address;
};
