#pragma once

#include <array>
#include <streambuf>

#include "host/files/FileReplacement.h"

// A stream buffer that fills a FileReplacement, for content written piece by piece (a trace).
// Failures are kept by the replacement and reported when it is committed.
class ReplacementStreamBuffer : public std::streambuf {
 public:
  explicit ReplacementStreamBuffer(FileReplacement& file) : file_(file) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  ~ReplacementStreamBuffer() override = default;

 protected:
  int_type overflow(int_type c) override {
    sync();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    file_.write({pbase(), static_cast<std::size_t>(pptr() - pbase())});
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return 0;
  }

 private:
  FileReplacement& file_;
  std::array<char, 1 << 16> buffer_{};
};
