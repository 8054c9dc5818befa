#pragma once

#include <cstdint>

// A game-side list of objects. An index outside the list gives a null element.
template <typename T>
class ArrayWrapper {
 public:
  ArrayWrapper(const std::uint64_t* addresses, std::int32_t count)
      : addresses_(addresses), count_(addresses == nullptr || count < 0 ? 0 : count) {}

  std::int32_t Count() const { return count_; }
  T Get(std::int32_t index) const {
    return T(index >= 0 && index < count_ ? addresses_[index] : 0);
  }

 private:
  const std::uint64_t* addresses_;
  std::int32_t count_;
};
