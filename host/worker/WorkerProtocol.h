#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/loader/RunPhase.h"
#include "host/scenario/Scenario.h"
#include "pluginsdk/sim/DrawList.h"
#include "pluginsdk/sim/Settings.h"

// The export record as the worker read it from the module.
struct ModuleRecord {
  std::int32_t apiVersion = 0;
  std::uint32_t typeFlags = 0;
  std::optional<std::string> className, displayName, version, sourcePath;
};

// What the host and a module's worker process say to each other. A message is a header of three
// little-endian fields, its size (of what follows the size), its number (from 1, one more each
// message in each direction; 0 for a fault report, which any thread may send) and its kind, then
// its payload. The worker is never trusted: every
// size and count it sends is checked before anything is made of it.
namespace worker {

// Raised with the first message; a host and a worker of two builds refuse each other.
inline constexpr std::uint32_t kProtocolVersion = 3;

enum class Kind : std::uint8_t {
  // The host's: the memory limit (MiB, 0 for none), the frame time limit (ms, 0 for none),
  // whether to wait for a debugger, the module's path (for messages), and the path of its private
  // copy (Linux) or its bytes (Windows, where the worker makes the copy); the saved settings and
  // start; the world and the frames to play; unload; the module overstepped the time limit: send
  // what is held back, and end; a debugger has attached: load the module.
  load = 1,
  start,
  play,
  stop,
  abandon,
  debuggerAttached,
  // The worker's: what the load hook registered; a frame's draw list; every setting's value after
  // frame 1 and at unload; a failure the worker named itself (a message); a fault its reporters
  // heard; its last message.
  loaded = 17,
  frame,
  settingsAfterFirstFrame,
  settingsAtUnload,
  failed,
  fault,
  done,
  // A phase other than a frame begins (the phase, one byte): the host's clock runs from what it
  // receives, and each phase has the limit.
  entered,
  // The sandbox's first process's, unnumbered: how the worker ended (a flag, clean or not, and the
  // ending in words), after it ended.
  ended,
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

// Where the worker is, as one word in memory that the host and its worker share (WorkerProcess.h):
// the worker sets it as it enters each phase and as the phase's call returns, so that the host
// knows the phase and frame however the worker ends (killed too, or in a frame that never returns)
// without a message a frame. 0 before the first phase; else the phase + 1 in the low byte, 1 in
// the next once the call returned, the frame in the high half.
struct Where {
  RunPhase phase = RunPhase::loading;
  std::size_t frame = 0;
  bool returned = false;
};
inline std::uint64_t phaseWord(const Where& where) {
  return (static_cast<std::uint64_t>(where.frame) << 32) | (where.returned ? 0x100u : 0u) |
         (static_cast<std::uint64_t>(where.phase) + 1);
}
// None for 0, or for a word no worker posts (a module may scribble on it).
std::optional<Where> whereOf(std::uint64_t word);

// Little-endian fields stored from `at` on, into room made for them.
struct FieldWriter {
  char* at;
  void u8(std::uint8_t value) { *at++ = static_cast<char>(value); }
  void u32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
      *at++ = static_cast<char>(value >> (8 * i));
  }
  void u64(std::uint64_t value) {
    u32(static_cast<std::uint32_t>(value));
    u32(static_cast<std::uint32_t>(value >> 32));
  }
  void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
  void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
  void text(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    if (!value.empty()) std::memcpy(at, value.data(), value.size());
    at += value.size();
  }
  // A message's header, for a payload of `payloadSize` bytes.
  void header(std::size_t payloadSize, Kind kind, std::uint32_t number) {
    u32(static_cast<std::uint32_t>(payloadSize + 5));
    u32(number);
    u8(static_cast<std::uint8_t>(kind));
  }
};

// A payload, field by field.
class Encoder {
 public:
  void u8(std::uint8_t value) { fields(1).u8(value); }
  void u32(std::uint32_t value) { fields(4).u32(value); }
  void i32(std::int32_t value) { fields(4).i32(value); }
  void f32(float value) { fields(4).f32(value); }
  void text(std::string_view value) { fields(4 + value.size()).text(value); }
  // Room for `size` bytes of fields, written through the writer: a frame's draw list (hundreds
  // of fields) makes room once.
  FieldWriter fields(std::size_t size) {
    if (size > bytes_.size() - used_) grow(size);
    char* at = bytes_.data() + used_;
    used_ += size;
    return {at};
  }
  // Gives back the last `size` bytes of room that no field took.
  void giveBack(std::size_t size) { used_ -= size; }
  // Empties it, keeping its room.
  void clear() { used_ = 0; }
  // The message is its header, then its payload.
  std::array<char, kHeaderBytes> header(Kind kind, std::uint32_t number) const;
  std::string_view payload() const { return {bytes_.data(), used_}; }
  void appendMessage(std::string& out, Kind kind, std::uint32_t number) const {
    const std::array<char, kHeaderBytes> head = header(kind, number);
    out.append(head.data(), head.size()).append(payload());
  }
  std::string message(Kind kind, std::uint32_t number) const {
    std::string out;
    appendMessage(out, kind, number);
    return out;
  }

 private:
  void grow(std::size_t size);
  std::string bytes_;  // the first used_ bytes hold the payload
  std::size_t used_ = 0;
};

// Reads a payload field by field; reading past its end, or leaving bytes unread, is a
// ProtocolError.
class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
  std::uint32_t u32() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(take(4).data());
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
  }
  std::uint64_t u64() {
    const std::uint64_t low = u32();
    return low | (std::uint64_t{u32()} << 32);
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  float f32() { return std::bit_cast<float>(u32()); }
  bool flag();
  std::string text() { return std::string(textView()); }
  // The text's bytes, as long as the payload lives.
  std::string_view textView() { return take(u32()); }
  // A count of items that each take at least `leastBytesEach` bytes.
  std::size_t count(std::size_t leastBytesEach);
  void end() const;

 private:
  std::string_view take(std::size_t size) {
    if (size > bytes_.size()) throw ProtocolError("a message ends inside one of its fields");
    const std::string_view taken = bytes_.substr(0, size);
    bytes_.remove_prefix(size);
    return taken;
  }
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

// Where a fault happened, as the worker's reporter saw its stack: each frame the loaded object it
// is in and its offset there, the faulting instruction first and then each return address
// outwards, up to the module's outermost frame. Raw: the host names the functions and lines.
enum class FrameObject : std::uint8_t {
  none,     // in no object the loader holds: the offset is the address itself
  program,  // the host's own program, which the worker runs
  library,  // a library, by its path as the worker's loader has it
  module,
};
template <typename Text>
struct BasicStackFrame {
  FrameObject object = FrameObject::none;
  Text path;  // a library's; the module's as the worker loaded it
  std::uint64_t offset = 0;
};
// The reporter's, its paths those of the loader's own records; the host's, read.
using StackFrameView = BasicStackFrame<std::string_view>;
using StackFrame = BasicStackFrame<std::string>;
inline constexpr std::size_t kMostStackFrames = 16;

// A fault report's payload: the fault's name ("SIGSEGV, an invalid memory access"), then its
// stack. Written in place, with nothing allocated (the reporter writes it in a signal handler),
// into room of faultPayloadBytes.
std::size_t faultPayloadBytes(std::string_view name, const StackFrameView* frames,
                              std::size_t count);
void writeFault(FieldWriter& out, std::string_view name, const StackFrameView* frames,
                std::size_t count);
struct FaultReport {
  std::string name;
  std::vector<StackFrame> frames;
};
// Throws ProtocolError for an object of no known kind or more than kMostStackFrames frames.
FaultReport decodeFault(Decoder& in);

void encodeRecord(Encoder& out, const ModuleRecord& record);
ModuleRecord decodeRecord(Decoder& in);

void encodeDrawList(Encoder& out, const pluginsdk::sim::DrawList& list);
// Throws ProtocolError for a call of no known kind or over kMaxFrameCalls.
void decodeDrawList(Decoder& in, pluginsdk::sim::DrawList& list);

// Registered settings, every field but the bindings.
void encodeSettings(Encoder& out, const std::deque<pluginsdk::sim::Setting>& settings);
std::deque<pluginsdk::sim::Setting> decodeSettings(Decoder& in);

// What the worker plays: the world at the start and each frame's changes and console lines (not
// the saved settings, which come with start, nor the JSON paths). The host is trusted here.
void encodeScenario(Encoder& out, const Scenario& scenario);
Scenario decodeScenario(Decoder& in);

}  // namespace worker
