/*
 * Builds a frame's text in one string, the header and then a line for each call through the append
 * helpers, and writes it to the stream in one go.
 */
#include "host/trace/Trace.h"

#include <charconv>

using pluginsdk::sim::DrawCall;

namespace {

void appendInt(std::string& out, long long value) {
  // A 64-bit number takes at most 20 characters with its sign, so the conversion cannot run out of
  // room. It writes no ending null; result.ptr marks the end.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

void appendQuoted(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    // Made unsigned so that bytes from 0x80 up do not turn negative and the shift below stays
    // within kHex: 0xe9 becomes \xe9. Escaping line feeds keeps each call on one line.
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
  // Without a format or precision this gives the shortest exact form, whatever the locale: 1.0 is
  // written as 1, and 0.1 as 0.1.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void appendTraceLine(std::string& out, const DrawCall& call) {
  switch (call.kind) {
    case DrawCall::Kind::getSize:
      out += "GetSize";
      break;
    case DrawCall::Kind::setColor:
      out += "SetColor";
      for (const std::uint8_t channel : call.color) {
        out += ' ';
        appendInt(out, channel);
      }
      break;
    case DrawCall::Kind::setPosition:
      out += "SetPosition ";
      appendInt(out, call.start.X);
      out += ' ';
      appendInt(out, call.start.Y);
      break;
    case DrawCall::Kind::drawRect:
      out += "DrawRect";
      // The start corner comes first, then the end corner, not a width and height.
      for (const std::int32_t value : {call.start.X, call.start.Y, call.end.X, call.end.Y}) {
        out += ' ';
        appendInt(out, value);
      }
      break;
    case DrawCall::Kind::drawString:
      out += "DrawString ";
      appendQuoted(out, call.text);
      out += ' ';
      appendFloat(out, call.xScale);
      out += ' ';
      appendFloat(out, call.yScale);
      out += call.dropShadow ? " true" : " false";
      out += call.wrapText ? " true" : " false";
      break;
  }
  out += '\n';
}

void writeFrameTrace(std::ostream& out, std::size_t number, const pluginsdk::sim::DrawList& frame) {
  std::string text = "frame ";
  appendInt(text, static_cast<long long>(number));
  text += '\n';
  for (const DrawCall& call : frame.calls())
    appendTraceLine(text, call);
  out << text;
}
