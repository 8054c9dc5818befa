/*
 * Writes each canvas call to a stream as one line of text: the call's name, then its arguments
 * split by spaces. A call with arguments builds its whole line in line_ with the append helpers
 * before sending it out. GetSize answers with the size given at construction.
 */
#include "host/TraceCanvas.h"

#include <charconv>

namespace {

void appendInt(std::string& out, long long value) {
  // The longest value, the lowest 64-bit integer, takes 20 characters, so the buffer has room.
  // to_chars writes no terminator, hence the append up to result.ptr.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

void appendQuoted(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would index kHex out of range. As
    // unsigned, 0xe9 splits into 14 and 9 and comes out as \xe9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte >= 0x20 && byte <= 0x7e) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    }
  }
  out += '"';
}

void appendFloat(std::string& out, float value) {
  char buffer[32];
  // 1.0f comes out as 1, and 0.35f as 0.35.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

Vector2 TraceCanvas::GetSize() {
  out_ << "GetSize\n";
  return size_;
}

void TraceCanvas::SetColor(unsigned char red, unsigned char green, unsigned char blue,
                           unsigned char alpha) {
  line_ = "SetColor";
  for (const unsigned char channel : {red, green, blue, alpha}) {
    line_ += ' ';
    appendInt(line_, channel);
  }
  line_ += '\n';
  out_ << line_;
}

void TraceCanvas::SetPosition(Vector2 position) {
  line_ = "SetPosition ";
  appendInt(line_, position.X);
  line_ += ' ';
  appendInt(line_, position.Y);
  line_ += '\n';
  out_ << line_;
}

void TraceCanvas::DrawRect(Vector2 start, Vector2 end) {
  line_ = "DrawRect";
  for (const std::int32_t value : {start.X, start.Y, end.X, end.Y}) {
    line_ += ' ';
    appendInt(line_, value);
  }
  line_ += '\n';
  out_ << line_;
}

void TraceCanvas::DrawString(const std::string& text, float xScale, float yScale, bool dropShadow,
                             bool wrapText) {
  line_ = "DrawString ";
  appendQuoted(line_, text);
  line_ += ' ';
  appendFloat(line_, xScale);
  line_ += ' ';
  appendFloat(line_, yScale);
  line_ += dropShadow ? " true" : " false";
  line_ += wrapText ? " true\n" : " false\n";
  out_ << line_;
}
