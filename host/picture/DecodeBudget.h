#pragma once

#include <cstddef>

// While one lives, no single allocation of the PNG decoder may exceed `bytes`: a small file
// whose compressed data inflates far beyond what its size needs fails to decode, rather than
// taking the machine's memory.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::size_t bytes);
  ~DecodeBudget();
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // Whether the decoder asked for more than the budget since this began.
  bool exceeded() const;

 private:
  std::size_t previous_;
  bool previousRefused_;
};

// Clears the PNG decoder's last failure reason (stbi_failure_reason), which outlives the decode
// that set it.
void forgetDecoderFailure();
