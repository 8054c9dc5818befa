/*
 * Turns messages, draw lists and settings into bytes and back. An Encoder gathers a payload and
 * message() puts the header before it; on the other side feed() collects bytes as they arrive,
 * next() cuts out whole messages, and a Decoder reads the payload. Field order is written nowhere
 * but in the code, so each encode function and its decode partner must change together. Input that
 * breaks a rule ends in a ProtocolError.
 */
#include "host/worker/WorkerProtocol.h"

#include <bit>
#include <cstring>

namespace worker {

using pluginsdk::sim::DrawCall;

// Lowest byte first, whatever the machine's own order: 258 becomes 02 01 00 00.
void Encoder::u32(std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes_ += static_cast<char>((value >> shift) & 0xFF);
}

// Sends the bit pattern, so the value arrives exactly, negative zero and NaN included.
void Encoder::f32(float value) {
  u32(std::bit_cast<std::uint32_t>(value));
}

// The length goes first, so the text may hold zero bytes.
void Encoder::text(std::string_view value) {
  u32(static_cast<std::uint32_t>(value.size()));
  bytes_.append(value);
}

// The size counts the number (4 bytes) and the kind (1) but not itself: a payload of 10 bytes
// gives size 15 and a message of 19 bytes. The payload stays in the encoder.
std::string Encoder::message(Kind kind, std::uint32_t number) const {
  Encoder header;
  header.u32(static_cast<std::uint32_t>(bytes_.size() + 5));
  header.u32(number);
  header.u8(static_cast<std::uint8_t>(kind));
  return header.bytes_ + bytes_;
}

// Every read goes through here, so this is the one bounds check. The result is a view into the
// caller's bytes and lives no longer than they do.
std::string_view Decoder::take(std::size_t size) {
  if (size > bytes_.size()) throw ProtocolError("a message ends inside one of its fields");
  const std::string_view taken = bytes_.substr(0, size);
  bytes_.remove_prefix(size);
  return taken;
}

std::uint8_t Decoder::u8() {
  return static_cast<std::uint8_t>(take(1)[0]);
}

std::uint32_t Decoder::u32() {
  const std::string_view bytes = take(4);
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  return value;
}

float Decoder::f32() {
  return std::bit_cast<float>(u32());
}

bool Decoder::flag() {
  const std::uint8_t value = u8();
  if (value > 1) throw ProtocolError("a flag is neither 0 nor 1");
  return value == 1;
}

// take() checks the length against what is left before the string is made, so a false length
// allocates nothing.
std::string Decoder::text() {
  const std::uint32_t size = u32();
  return std::string(take(size));
}

// To be called after the last field. The decode functions below do not call it, so a payload may
// hold more fields after theirs.
void Decoder::end() const {
  if (!bytes_.empty()) throw ProtocolError("a message holds more than its fields");
}

// Erasing after each message would shift the remaining bytes every time. Messages already returned
// own their payloads, so this does not disturb them.
void MessageStream::feed(std::string_view bytes) {
  // What was taken goes once, not message by message.
  pending_.erase(0, taken_);
  taken_ = 0;
  pending_.append(bytes);
}

// Call it until it returns nullopt, then feed more: one feed may complete several messages. With
// an incomplete message nothing is consumed, and the header is read again next time.
std::optional<Message> MessageStream::next() {
  const std::string_view rest = std::string_view(pending_).substr(taken_);
  if (rest.size() < kHeaderBytes) return std::nullopt;
  Decoder header(rest.substr(0, kHeaderBytes));
  const std::uint32_t size = header.u32();
  const std::uint32_t number = header.u32();
  const std::uint8_t kind = header.u8();
  // Must come before the subtractions below, which would wrap around for a smaller size.
  if (size < 5) throw ProtocolError("a message shorter than its header");
  if (size - 5 > maxBytes_) {
    throw ProtocolError("a message of " + std::to_string(size) + " bytes, more than the " +
                            std::to_string(maxBytes_) + " a message may take",
                        true);
  }
  // A fault report comes from whichever thread faulted, unnumbered: it may overtake a message
  // that the worker's own thread has numbered and not yet sent.
  const bool unnumbered = number == 0 && kind == static_cast<std::uint8_t>(Kind::fault);
  // The numbers 1, 2, 0 (a fault), 3 pass, since the fault leaves the expected number alone. A
  // fault with any other number has to be in turn.
  if (!unnumbered && number != expected_) {
    throw ProtocolError("message " + std::to_string(number) + " came where " +
                        std::to_string(expected_) + " was due");
  }
  // The size field does not count its own 4 bytes, so a size of 15 means 19 bytes in all.
  const std::size_t whole = std::size_t{4} + size;
  if (rest.size() < whole) return std::nullopt;
  Message message{static_cast<Kind>(kind), number,
                  std::string(rest.substr(kHeaderBytes, size - 5))};
  taken_ += whole;
  if (!unnumbered) ++expected_;
  return message;
}

// Writes the frame's size, the number of calls, then for each call its kind and just the fields
// that kind uses: a drawRect takes 17 bytes, one for the kind and four for each coordinate.
void encodeDrawList(Encoder& out, const pluginsdk::sim::DrawList& list) {
  out.i32(list.size().X);
  out.i32(list.size().Y);
  out.u32(static_cast<std::uint32_t>(list.calls().size()));
  for (const DrawCall& call : list.calls()) {
    out.u8(static_cast<std::uint8_t>(call.kind));
    switch (call.kind) {
      case DrawCall::Kind::getSize:
      case DrawCall::Kind::setPosition:
        out.i32(call.start.X);
        out.i32(call.start.Y);
        break;
      case DrawCall::Kind::drawRect:
        out.i32(call.start.X);
        out.i32(call.start.Y);
        out.i32(call.end.X);
        out.i32(call.end.Y);
        break;
      case DrawCall::Kind::setColor:
        for (const std::uint8_t channel : call.color)
          out.u8(channel);
        break;
      case DrawCall::Kind::drawString:
        out.text(call.text);
        out.f32(call.xScale);
        out.f32(call.yScale);
        out.u8(call.dropShadow ? 1 : 0);
        out.u8(call.wrapText ? 1 : 0);
        break;
    }
  }
}

void decodeDrawList(Decoder& in, pluginsdk::sim::DrawList& list) {
  // Read in a statement of its own to keep the order plain: width, then height.
  const std::int32_t width = in.i32();
  list.begin({width, in.i32()});
  const std::uint32_t count = in.u32();
  // Checked before the loop, so an excessive count is refused before any call is decoded.
  if (count > kMaxFrameCalls) {
    throw ProtocolError(std::to_string(count) + " canvas calls in one frame, more than the " +
                            std::to_string(kMaxFrameCalls) + " a frame may make",
                        true);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    DrawCall call;
    // Switches on the raw byte, so that a value outside the enum reaches the default case.
    switch (in.u8()) {
      // Sets no kind, so it relies on a new DrawCall starting as getSize.
      case static_cast<std::uint8_t>(DrawCall::Kind::getSize):
        call.start.X = in.i32();
        call.start.Y = in.i32();
        break;
      case static_cast<std::uint8_t>(DrawCall::Kind::setPosition):
        call.kind = DrawCall::Kind::setPosition;
        call.start.X = in.i32();
        call.start.Y = in.i32();
        break;
      case static_cast<std::uint8_t>(DrawCall::Kind::drawRect):
        call.kind = DrawCall::Kind::drawRect;
        call.start.X = in.i32();
        call.start.Y = in.i32();
        call.end.X = in.i32();
        call.end.Y = in.i32();
        break;
      case static_cast<std::uint8_t>(DrawCall::Kind::setColor):
        call.kind = DrawCall::Kind::setColor;
        for (std::uint8_t& channel : call.color)
          channel = in.u8();
        break;
      case static_cast<std::uint8_t>(DrawCall::Kind::drawString):
        call.kind = DrawCall::Kind::drawString;
        call.text = in.text();
        call.xScale = in.f32();
        call.yScale = in.f32();
        call.dropShadow = in.flag();
        call.wrapText = in.flag();
        break;
      default:
        throw ProtocolError("a canvas call of no known kind");
    }
    // Calls are handed over one by one, so after a ProtocolError the list may hold part of a
    // frame.
    list.record(std::move(call));
  }
}

// The limits are sent even when hasMin or hasMax is false, which keeps the field sequence the same
// for every setting.
void encodeSettings(Encoder& out, const std::deque<pluginsdk::sim::Setting>& settings) {
  out.u32(static_cast<std::uint32_t>(settings.size()));
  for (const pluginsdk::sim::Setting& setting : settings) {
    out.text(setting.name);
    out.text(setting.defaultValue);
    out.text(setting.description);
    out.text(setting.value);
    out.f32(setting.number);
    out.u8(setting.searchable ? 1 : 0);
    out.u8(setting.hasMin ? 1 : 0);
    out.f32(setting.min);
    out.u8(setting.hasMax ? 1 : 0);
    out.f32(setting.max);
    out.u8(setting.saveToConfig ? 1 : 0);
  }
}

std::deque<pluginsdk::sim::Setting> decodeSettings(Decoder& in) {
  std::deque<pluginsdk::sim::Setting> settings;
  // The count needs no limit of its own: nothing is reserved from it, and a setting takes at least
  // 32 bytes. A count of 1000 over 64 bytes fails at the third setting at the latest.
  const std::uint32_t count = in.u32();
  for (std::uint32_t i = 0; i < count; ++i) {
    pluginsdk::sim::Setting& setting = settings.emplace_back();
    setting.name = in.text();
    setting.defaultValue = in.text();
    setting.description = in.text();
    setting.value = in.text();
    setting.number = in.f32();
    setting.searchable = in.flag();
    setting.hasMin = in.flag();
    setting.min = in.f32();
    setting.hasMax = in.flag();
    setting.max = in.f32();
    setting.saveToConfig = in.flag();
  }
  return settings;
}

}  // namespace worker
