#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pluginsdk/sim/DrawList.h"
#include "pluginsdk/sim/Settings.h"

// What the host and a module's worker process say to each other. A message is a header of three
// little-endian fields, its size (of what follows the size), its number (from 1, one more each
// message in each direction; 0 for a fault report, which any thread may send) and its kind, then
// its payload. The worker is never trusted: every
// size and count it sends is checked before anything is made of it.
namespace worker {

// Raised with the first message; a host and a worker of two builds refuse each other.
inline constexpr std::uint32_t kProtocolVersion = 1;

enum class Kind : std::uint8_t {
  // The host's: the module's path (for messages) and bytes; the saved settings and start; the
  // scenario to play; unload.
  load = 1,
  start,
  play,
  stop,
  // The worker's: the phase it enters; what the load hook registered; a frame's draw list; every
  // setting's value after frame 1 and at unload; a failure the worker named itself (a status and
  // a message); a fault its reporters heard; its last message.
  phase = 16,
  loaded,
  frame,
  settingsAfterFirstFrame,
  settingsAtUnload,
  failed,
  fault,
  done,
};

// A frame's limits: a module that draws more is stopped and named.
inline constexpr std::size_t kMaxFrameCalls = 100'000;
inline constexpr std::size_t kMaxFrameBytes = 64u << 20;
// The host's largest message: the module's bytes.
inline constexpr std::size_t kMaxHostMessageBytes = (512u << 20) + (64u << 10);
inline constexpr std::size_t kHeaderBytes = 9;

// What the host cannot read; `overLimit`: a message or a frame larger than it takes.
struct ProtocolError : std::runtime_error {
  explicit ProtocolError(const std::string& what, bool overLimit = false)
      : std::runtime_error(what), overLimit(overLimit) {}
  bool overLimit;
};

struct Message {
  Kind kind = Kind::done;
  std::uint32_t number = 0;
  std::string payload;
};

// A payload, field by field.
class Encoder {
 public:
  void u8(std::uint8_t value) { bytes_ += static_cast<char>(value); }
  void u32(std::uint32_t value);
  void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
  void f32(float value);
  void text(std::string_view value);
  // The message with its header.
  std::string message(Kind kind, std::uint32_t number) const;

 private:
  std::string bytes_;
};

// Reads a payload field by field; reading past its end, or leaving bytes unread, is a
// ProtocolError.
class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t u8();
  std::uint32_t u32();
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  float f32();
  bool flag();
  std::string text();
  void end() const;

 private:
  std::string_view take(std::size_t size);
  std::string_view bytes_;
};

// Cuts a stream of bytes into messages, checking each header as it arrives: a size over `maxBytes`
// or a number out of turn is a ProtocolError before its payload is read.
class MessageStream {
 public:
  explicit MessageStream(std::size_t maxBytes) : maxBytes_(maxBytes) {}
  void feed(std::string_view bytes);
  std::optional<Message> next();
  // Bytes of a message begun and not ended.
  bool midMessage() const { return pending_.size() > taken_; }

 private:
  std::size_t maxBytes_;
  std::string pending_;
  std::size_t taken_ = 0;  // the bytes of pending_ already cut into messages
  std::uint32_t expected_ = 1;
};

void encodeDrawList(Encoder& out, const pluginsdk::sim::DrawList& list);
// Throws ProtocolError for a call of no known kind or over kMaxFrameCalls.
void decodeDrawList(Decoder& in, pluginsdk::sim::DrawList& list);

// Registered settings, every field but the bindings.
void encodeSettings(Encoder& out, const std::deque<pluginsdk::sim::Setting>& settings);
std::deque<pluginsdk::sim::Setting> decodeSettings(Decoder& in);

}  // namespace worker
