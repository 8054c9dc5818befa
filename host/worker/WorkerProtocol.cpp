/*
 * Turns the values that host and worker exchange into bytes and back, and cuts a received byte
 * stream into numbered messages. A receiver passes whatever bytes arrive to MessageStream::feed,
 * then calls next until it returns nothing; each message's payload is then read through a Decoder.
 * Settings, module records and scenarios go through FieldsOut and FieldsIn, which walk the same
 * field lists in opposite directions, while draw lists and faults have hand-written pairs that
 * must be changed together. Input that breaks the format throws ProtocolError, except in whereOf,
 * which returns none.
 */
#include "host/worker/WorkerProtocol.h"

#include <algorithm>
#include <concepts>
#include <type_traits>

namespace worker {

using pluginsdk::sim::DrawCall;

// Unpacks a phase word: the low byte is the phase plus one, bit 8 a flag, bits 9 to 31 zero, and
// the upper half a number. So 0x0000000300000101 gives the RunPhase of value 0, number 3 and a
// true flag. A zero low byte means that no phase has been posted, which is why phases are stored
// one higher.
std::optional<Where> whereOf(std::uint64_t word) {
  const std::uint64_t phase = word & 0xFF;
  if (phase == 0 || phase > static_cast<std::uint64_t>(RunPhase::unloading) + 1 ||
      (word & 0xFFFFFE00u) != 0) {
    return std::nullopt;
  }
  return Where{static_cast<RunPhase>(phase - 1), static_cast<std::size_t>(word >> 32),
               (word & 0x100u) != 0};
}

// Makes room for at least `size` more bytes after used_. Doubling keeps a run of small appends
// from copying the buffer each time: with 256 bytes held, 250 used and 10 wanted, it grows to 512,
// while one large request gets just what it needs. The storage may move, so a pointer into it from
// before does not survive.
void Encoder::grow(std::size_t size) {
  bytes_.resize(std::max({2 * bytes_.size(), used_ + size, std::size_t{256}}));
}

// Takes the size from used_ as it stands, so it is called once the payload is complete and any
// spare room has been given back.
std::array<char, kHeaderBytes> Encoder::header(Kind kind, std::uint32_t number) const {
  std::array<char, kHeaderBytes> bytes;
  FieldWriter{bytes.data()}.header(used_, kind, number);
  return bytes;
}

bool Decoder::flag() {
  const std::uint8_t value = u8();
  if (value > 1) throw ProtocolError("a flag is neither 0 nor 1");
  return value == 1;
}

// Divides what is left instead of multiplying the count, so that no large count can overflow the
// check. With 30 bytes left and 13 for each item, 2 passes and 3 is refused. `leastBytesEach` must
// not be zero.
std::size_t Decoder::count(std::size_t leastBytesEach) {
  const std::uint32_t count = u32();
  // Each item takes some bytes: a count that the rest cannot hold is refused before anything is
  // made for it.
  if (count > bytes_.size() / leastBytesEach) throw ProtocolError("a count past a message's end");
  return count;
}

void Decoder::end() const {
  if (!bytes_.empty()) throw ProtocolError("a message holds more than its fields");
}

// The bytes may break off anywhere, even inside a header: an unfinished message stays at the front
// of pending_ until later calls complete it.
void MessageStream::feed(std::string_view bytes) {
  // What was taken goes once, not message by message.
  pending_.erase(0, taken_);
  // The erased bytes were what taken_ counted; left as it was, it would skip bytes not yet read.
  taken_ = 0;
  pending_.append(bytes);
}

// Returns the next whole message, or none until more bytes are fed. It throws as soon as the
// header is wrong, without waiting for the payload. Neither none nor a throw moves taken_, so the
// next call starts again at the same header.
std::optional<Message> MessageStream::next() {
  const std::string_view rest = std::string_view(pending_).substr(taken_);
  if (rest.size() < kHeaderBytes) return std::nullopt;
  Decoder header(rest.substr(0, kHeaderBytes));
  const std::uint32_t size = header.u32();
  const std::uint32_t number = header.u32();
  const std::uint8_t kind = header.u8();
  // The size counts the number (4 bytes) and the kind (1 byte) besides the payload. This test
  // comes first because `size - 5` is unsigned and would wrap to a huge value.
  if (size < 5) throw ProtocolError("a message shorter than its header");
  if (size - 5 > maxBytes_) {
    throw ProtocolError("a message of " + std::to_string(size) + " bytes, more than the " +
                            std::to_string(maxBytes_) + " a message may take",
                        true);
  }
  // A fault report comes from whichever thread faulted, unnumbered: it may overtake a message
  // that the worker's own thread has numbered and not yet sent; so does the worker's ending, which
  // another process tells.
  const bool unnumbered = number == 0 && (kind == static_cast<std::uint8_t>(Kind::fault) ||
                                          kind == static_cast<std::uint8_t>(Kind::ended));
  if (!unnumbered && number != expected_) {
    throw ProtocolError("message " + std::to_string(number) + " came where " +
                        std::to_string(expected_) + " was due");
  }
  // The size leaves out its own four bytes: a payload of 3 bytes has size 8 and takes 12 bytes of
  // the stream.
  const std::size_t whole = std::size_t{4} + size;
  if (rest.size() < whole) {
    // Room for the rest of a long message (the module's bytes, the scenario) is made once.
    pending_.reserve(taken_ + whole);
    return std::nullopt;
  }
  // The payload is copied out, since `rest` points into pending_, which the next feed changes.
  Message message{static_cast<Kind>(kind), number,
                  std::string(rest.substr(kHeaderBytes, size - 5))};
  taken_ += whole;
  // An unnumbered message uses up no number, so the numbered one it overtook is still the one due.
  if (!unnumbered) ++expected_;
  return message;
}

// Must match writeFault field by field: text is a 4-byte length and its bytes, and a frame is a
// kind byte, its path and an 8-byte offset. A name of 10 bytes with one frame whose path has 20
// gives 18 + 33 = 51.
std::size_t faultPayloadBytes(std::string_view name, const StackFrameView* frames,
                              std::size_t count) {
  std::size_t size = 4 + name.size() + 4;
  for (std::size_t i = 0; i < count; ++i)
    size += 1 + 4 + frames[i].path.size() + 8;
  return size;
}

// Writes through a bare FieldWriter, so the caller provides the room beforehand, as much as
// faultPayloadBytes tells for the same arguments.
void writeFault(FieldWriter& out, std::string_view name, const StackFrameView* frames,
                std::size_t count) {
  out.text(name);
  out.u32(static_cast<std::uint32_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    out.u8(static_cast<std::uint8_t>(frames[i].object));
    out.text(frames[i].path);
    out.u64(frames[i].offset);
  }
}

FaultReport decodeFault(Decoder& in) {
  FaultReport fault{in.text(), {}};
  // 13 bytes is a frame with an empty path: 1 for the object, 4 for the path's length and 8 for
  // the offset.
  const std::size_t count = in.count(13);
  if (count > kMostStackFrames) throw ProtocolError("a fault's stack of more frames than sent");
  for (std::size_t i = 0; i < count; ++i) {
    StackFrame& frame = fault.frames.emplace_back();
    const std::uint8_t object = in.u8();
    // Checked before the cast, so that the enum holds only known values; this relies on `module`
    // being the last of them.
    if (object > static_cast<std::uint8_t>(FrameObject::module))
      throw ProtocolError("a stack frame in an object of no known kind");
    frame.object = static_cast<FrameObject>(object);
    frame.path = in.text();
    frame.offset = in.u64();
  }
  in.end();
  return fault;
}

// Reserves room for the worst case in one step, writes straight into it and returns the rest. A
// list with a single setPosition reserves 12 + 17 = 29 bytes, writes 12 + 9 = 21 and gives back 8.
// Nothing else may be added to `out` in between, as the writer's position points into its buffer.
void encodeDrawList(Encoder& out, const pluginsdk::sim::DrawList& list) {
  // drawRect sets this size. drawString needs 15 bytes besides its text, so it fits as well; a new
  // kind with more fields would have to raise it.
  constexpr std::size_t kLargestFixed = 17;  // a kind and four 32-bit fields
  std::size_t size = 12;
  for (const DrawCall& call : list.calls())
    size += kLargestFixed + (call.kind == DrawCall::Kind::drawString ? call.text.size() : 0);
  FieldWriter fields = out.fields(size);
  const char* const start = fields.at;
  fields.i32(list.size().X);
  fields.i32(list.size().Y);
  fields.u32(static_cast<std::uint32_t>(list.calls().size()));
  for (const DrawCall& call : list.calls()) {
    fields.u8(static_cast<std::uint8_t>(call.kind));
    switch (call.kind) {
      case DrawCall::Kind::getSize:
      case DrawCall::Kind::setPosition:
        fields.i32(call.start.X);
        fields.i32(call.start.Y);
        break;
      case DrawCall::Kind::drawRect:
        fields.i32(call.start.X);
        fields.i32(call.start.Y);
        fields.i32(call.end.X);
        fields.i32(call.end.Y);
        break;
      case DrawCall::Kind::setColor:
        for (const std::uint8_t channel : call.color)
          fields.u8(channel);
        break;
      case DrawCall::Kind::drawString:
        fields.text(call.text);
        fields.f32(call.xScale);
        fields.f32(call.yScale);
        fields.u8(call.dropShadow ? 1 : 0);
        fields.u8(call.wrapText ? 1 : 0);
        break;
    }
  }
  // The room was made for the largest calls: what is left over goes.
  out.giveBack(size - static_cast<std::size_t>(fields.at - start));
}

void decodeDrawList(Decoder& in, pluginsdk::sim::DrawList& list) {
  const std::int32_t width = in.i32();
  list.begin({width, in.i32()});
  const std::uint32_t count = in.u32();
  // Refused before any call is recorded, so the count cannot make the list grow past a frame's
  // limit.
  if (count > kMaxFrameCalls) {
    throw ProtocolError(std::to_string(count) + " canvas calls in one frame, more than the " +
                            std::to_string(kMaxFrameCalls) + " a frame may make",
                        true);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t kind = in.u8();
    // Comes before record(), so an unknown kind adds no call to the list. A kind added after
    // drawString must move this bound.
    if (kind > static_cast<std::uint8_t>(DrawCall::Kind::drawString))
      throw ProtocolError("a canvas call of no known kind");
    // Only the fields that belong to the kind are filled in below; the others stay as record()
    // left them.
    DrawCall& call = list.record();
    call.kind = static_cast<DrawCall::Kind>(kind);
    switch (call.kind) {
      case DrawCall::Kind::getSize:
      case DrawCall::Kind::setPosition:
        call.start.X = in.i32();
        call.start.Y = in.i32();
        break;
      case DrawCall::Kind::drawRect:
        call.start.X = in.i32();
        call.start.Y = in.i32();
        call.end.X = in.i32();
        call.end.Y = in.i32();
        break;
      case DrawCall::Kind::setColor:
        for (std::uint8_t& channel : call.color)
          channel = in.u8();
        break;
      case DrawCall::Kind::drawString:
        call.text = in.textView();
        call.xScale = in.f32();
        call.yScale = in.f32();
        call.dropShadow = in.flag();
        call.wrapText = in.flag();
        break;
    }
  }
}

namespace {

using pluginsdk::sim::Player;
using pluginsdk::sim::Setting;

// Ignores const, so one field list takes a const record when writing and a mutable one when
// reading. Demanding the exact type also keeps implicit conversions from picking a wrong list.
template <typename T, typename Record>
concept Is = std::same_as<std::remove_const_t<T>, Record>;

// Each record's fields in the order they travel: one list serves writing and reading, so that
// the two cannot disagree.
void fields(auto& io, Is<Vector2> auto& vector) {
  io(vector.X);
  io(vector.Y);
}
void fields(auto& io, Is<LinearColor> auto& color) {
  io(color.R);
  io(color.G);
  io(color.B);
  io(color.A);
}
void fields(auto& io, Is<Player> auto& player) {
  io(player.name);
  io(player.team);
  io(player.score);
  io(player.goals);
  io(player.assists);
  io(player.saves);
  io(player.shots);
}
void fields(auto& io, Is<CarSpec> auto& car) {
  io(car.kind);
  io(car.player);
}
void fields(auto& io, Is<CameraSpec> auto& camera) {
  io(camera.exists);
  io(camera.follows);
}
void fields(auto& io, Is<SettingValue> auto& value) {
  io(value.name);
  io(value.text);
}
void fields(auto& io, Is<WorldSpec> auto& world) {
  io(world.canvas);
  io(world.inReplay);
  io(world.replayEvent);
  io(world.teams);
  io(world.players);
  io(world.cars);
  io(world.camera);
}
void fields(auto& io, Is<FramePatch> auto& frame) {
  io(frame.canvas);
  io(frame.inReplay);
  io(frame.replayEvent);
  io(frame.teams);
  io(frame.players);
  io(frame.cars);
  io(frame.camera);
  io(frame.settings);
}
// Every field but the bindings.
void fields(auto& io, Is<Setting> auto& setting) {
  io(setting.name);
  io(setting.defaultValue);
  io(setting.description);
  io(setting.value);
  io(setting.number);
  io(setting.searchable);
  io(setting.hasMin);
  io(setting.min);
  io(setting.hasMax);
  io(setting.max);
  io(setting.saveToConfig);
}

void fields(auto& io, Is<ModuleRecord> auto& record) {
  io(record.apiVersion);
  io(record.typeFlags);
  io(record.className);
  io(record.displayName);
  io(record.version);
  io(record.sourcePath);
}

// Plain values match an overload of their own; a record falls to the last template, whose `fields`
// calls back here for each member, so nested records and lists unfold by recursion.
struct FieldsOut {
  Encoder& out;
  void operator()(std::int32_t value) { out.i32(value); }
  void operator()(std::uint32_t value) { out.u32(value); }
  void operator()(std::uint8_t value) { out.u8(value); }
  void operator()(float value) { out.f32(value); }
  void operator()(bool value) { out.u8(value ? 1 : 0); }
  void operator()(std::size_t value) { out.u32(static_cast<std::uint32_t>(value)); }
  void operator()(const std::string& value) { out.text(value); }
  void operator()(CarSpec::Kind kind) { out.u8(static_cast<std::uint8_t>(kind)); }
  // One flag byte, then the value only if there is one: an empty optional takes 1 byte, an
  // optional 32-bit number 5.
  template <typename T>
  void operator()(const std::optional<T>& value) {
    (*this)(value.has_value());
    if (value) (*this)(*value);
  }
  // A list matches the record template too; the constraint makes this one win.
  template <typename List>
  requires requires(List list) { list.emplace_back(); }
  void operator()(const List& items) {
    (*this)(items.size());
    for (const auto& item : items)
      (*this)(item);
  }
  template <typename Record>
  void operator()(const Record& record) {
    fields(*this, record);
  }
};

// The mirror of FieldsOut: each overload must read just the width that its counterpart there
// writes.
struct FieldsIn {
  Decoder& in;
  void operator()(std::int32_t& value) { value = in.i32(); }
  void operator()(std::uint32_t& value) { value = in.u32(); }
  void operator()(std::uint8_t& value) { value = in.u8(); }
  void operator()(float& value) { value = in.f32(); }
  void operator()(bool& value) { value = in.flag(); }
  void operator()(std::size_t& value) { value = in.u32(); }
  void operator()(std::string& value) { value = in.textView(); }
  void operator()(CarSpec::Kind& kind) { kind = static_cast<CarSpec::Kind>(in.u8()); }
  template <typename T>
  void operator()(std::optional<T>& value) {
    if (in.flag()) {
      (*this)(value.emplace());
    } else {
      // Drops a value that the target already held, so that absence is carried over too.
      value.reset();
    }
  }
  // Items are made as they are read: a count that the message cannot hold ends at its end.
  template <typename List>
  requires requires(List list) { list.emplace_back(); }
  void operator()(List& items) {
    items.clear();
    // An item may take as little as one byte here but far more in memory, hence the cap on room
    // made ahead: a count of 1,000,000 reserves 65,536. A std::deque has no reserve and simply
    // grows.
    std::size_t count = in.count(1);
    // Room made ahead for a list (a scenario's frames), at most 65,536 items: the rest grows.
    if constexpr (requires { items.reserve(count); })
      items.reserve(std::min<std::size_t>(count, 1 << 16));
    for (; count > 0; --count)
      (*this)(items.emplace_back());
  }
  template <typename Record>
  void operator()(Record& record) {
    fields(*this, record);
  }
};

}  // namespace

void encodeSettings(Encoder& out, const std::deque<Setting>& settings) {
  FieldsOut{out}(settings);
}

// The settings come back without their bindings, which the field list leaves out.
std::deque<Setting> decodeSettings(Decoder& in) {
  std::deque<Setting> settings;
  FieldsIn{in}(settings);
  return settings;
}

void encodeRecord(Encoder& out, const ModuleRecord& record) {
  FieldsOut{out}(record);
}

ModuleRecord decodeRecord(Decoder& in) {
  ModuleRecord record;
  FieldsIn{in}(record);
  return record;
}

void encodeScenario(Encoder& out, const Scenario& scenario) {
  FieldsOut fields{out};
  fields(scenario.initial);
  fields(scenario.frames);
}

// Reads in the order encodeScenario writes. Like the decoders for draw lists, settings and
// records, it does not call end(), so refusing leftover bytes is up to the caller.
Scenario decodeScenario(Decoder& in) {
  Scenario scenario;
  FieldsIn fields{in};
  fields(scenario.initial);
  fields(scenario.frames);
  return scenario;
}

}  // namespace worker
