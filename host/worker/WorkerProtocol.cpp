#include "host/worker/WorkerProtocol.h"

#include <algorithm>

namespace worker {

using pluginsdk::sim::DrawCall;

std::optional<Where> whereOf(std::uint64_t word) {
  const std::uint64_t phase = word & 0xFF;
  if (phase == 0 || phase > static_cast<std::uint64_t>(RunPhase::unloading) + 1 ||
      (word & 0xFFFFFE00u) != 0) {
    return std::nullopt;
  }
  return Where{static_cast<RunPhase>(phase - 1), static_cast<std::size_t>(word >> 32),
               (word & 0x100u) != 0};
}

void Encoder::grow(std::size_t size) {
  bytes_.resize(std::max({2 * bytes_.size(), used_ + size, std::size_t{256}}));
}

std::array<char, kHeaderBytes> Encoder::header(Kind kind, std::uint32_t number) const {
  std::array<char, kHeaderBytes> bytes;
  FieldWriter fields{bytes.data()};
  fields.u32(static_cast<std::uint32_t>(used_ + 5));
  fields.u32(number);
  fields.u8(static_cast<std::uint8_t>(kind));
  return bytes;
}

bool Decoder::flag() {
  const std::uint8_t value = u8();
  if (value > 1) throw ProtocolError("a flag is neither 0 nor 1");
  return value == 1;
}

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

void MessageStream::feed(std::string_view bytes) {
  // What was taken goes once, not message by message.
  pending_.erase(0, taken_);
  taken_ = 0;
  pending_.append(bytes);
}

std::optional<Message> MessageStream::next() {
  const std::string_view rest = std::string_view(pending_).substr(taken_);
  if (rest.size() < kHeaderBytes) return std::nullopt;
  Decoder header(rest.substr(0, kHeaderBytes));
  const std::uint32_t size = header.u32();
  const std::uint32_t number = header.u32();
  const std::uint8_t kind = header.u8();
  if (size < 5) throw ProtocolError("a message shorter than its header");
  if (size - 5 > maxBytes_) {
    throw ProtocolError("a message of " + std::to_string(size) + " bytes, more than the " +
                            std::to_string(maxBytes_) + " a message may take",
                        true);
  }
  // A fault report comes from whichever thread faulted, unnumbered: it may overtake a message
  // that the worker's own thread has numbered and not yet sent.
  const bool unnumbered = number == 0 && kind == static_cast<std::uint8_t>(Kind::fault);
  if (!unnumbered && number != expected_) {
    throw ProtocolError("message " + std::to_string(number) + " came where " +
                        std::to_string(expected_) + " was due");
  }
  const std::size_t whole = std::size_t{4} + size;
  if (rest.size() < whole) {
    // Room for the rest of a long message (the module's bytes, the scenario) is made once.
    pending_.reserve(taken_ + whole);
    return std::nullopt;
  }
  Message message{static_cast<Kind>(kind), number,
                  std::string(rest.substr(kHeaderBytes, size - 5))};
  taken_ += whole;
  if (!unnumbered) ++expected_;
  return message;
}

void encodeDrawList(Encoder& out, const pluginsdk::sim::DrawList& list) {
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
  if (count > kMaxFrameCalls) {
    throw ProtocolError(std::to_string(count) + " canvas calls in one frame, more than the " +
                            std::to_string(kMaxFrameCalls) + " a frame may make",
                        true);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t kind = in.u8();
    if (kind > static_cast<std::uint8_t>(DrawCall::Kind::drawString))
      throw ProtocolError("a canvas call of no known kind");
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

namespace worker {

namespace {

template <typename T, typename Write>
void optional(Encoder& out, const std::optional<T>& value, Write write) {
  out.u8(value ? 1 : 0);
  if (value) write(*value);
}

template <typename T, typename Read>
std::optional<T> optional(Decoder& in, Read read) {
  if (!in.flag()) return std::nullopt;
  return read();
}

template <typename T, typename Write>
void list(Encoder& out, const std::vector<T>& items, Write write) {
  out.u32(static_cast<std::uint32_t>(items.size()));
  for (const T& item : items)
    write(item);
}

template <typename T, typename Read>
std::vector<T> list(Decoder& in, std::size_t leastBytesEach, Read read) {
  std::vector<T> items(in.count(leastBytesEach));
  for (T& item : items)
    item = read();
  return items;
}

void encodeVector(Encoder& out, const Vector2& value) {
  out.i32(value.X);
  out.i32(value.Y);
}

Vector2 decodeVector(Decoder& in) {
  const std::int32_t x = in.i32();
  return {x, in.i32()};
}

void encodeTeams(Encoder& out, const std::vector<LinearColor>& teams) {
  list(out, teams, [&](const LinearColor& color) {
    for (const float channel : {color.R, color.G, color.B, color.A})
      out.f32(channel);
  });
}

std::vector<LinearColor> decodeTeams(Decoder& in) {
  return list<LinearColor>(in, 16, [&] {
    LinearColor color;
    for (float* channel : {&color.R, &color.G, &color.B, &color.A})
      *channel = in.f32();
    return color;
  });
}

void encodePlayers(Encoder& out, const std::vector<pluginsdk::sim::Player>& players) {
  list(out, players, [&](const pluginsdk::sim::Player& player) {
    out.text(player.name);
    out.u8(player.team);
    for (const std::int32_t value :
         {player.score, player.goals, player.assists, player.saves, player.shots})
      out.i32(value);
  });
}

std::vector<pluginsdk::sim::Player> decodePlayers(Decoder& in) {
  return list<pluginsdk::sim::Player>(in, 25, [&] {
    pluginsdk::sim::Player player;
    player.name = in.text();
    player.team = in.u8();
    for (std::int32_t* value :
         {&player.score, &player.goals, &player.assists, &player.saves, &player.shots})
      *value = in.i32();
    return player;
  });
}

void encodeCars(Encoder& out, const std::vector<CarSpec>& cars) {
  list(out, cars, [&](const CarSpec& car) {
    out.u8(static_cast<std::uint8_t>(car.kind));
    out.u32(static_cast<std::uint32_t>(car.player));
  });
}

std::vector<CarSpec> decodeCars(Decoder& in) {
  return list<CarSpec>(in, 5, [&] {
    CarSpec car;
    car.kind = static_cast<CarSpec::Kind>(in.u8());
    car.player = in.u32();
    return car;
  });
}

void encodeCamera(Encoder& out, const CameraSpec& camera) {
  out.u8(camera.exists ? 1 : 0);
  optional(out, camera.follows,
           [&](std::size_t player) { out.u32(static_cast<std::uint32_t>(player)); });
}

CameraSpec decodeCamera(Decoder& in) {
  CameraSpec camera;
  camera.exists = in.flag();
  camera.follows = optional<std::size_t>(in, [&] { return std::size_t{in.u32()}; });
  return camera;
}

}  // namespace

void encodeScenario(Encoder& out, const Scenario& scenario) {
  const WorldSpec& world = scenario.initial;
  encodeVector(out, world.canvas);
  out.u8(world.inReplay ? 1 : 0);
  out.u8(world.replayEvent ? 1 : 0);
  encodeTeams(out, world.teams);
  encodePlayers(out, world.players);
  encodeCars(out, world.cars);
  encodeCamera(out, world.camera);
  list(out, scenario.frames, [&](const FramePatch& frame) {
    optional(out, frame.canvas, [&](const Vector2& canvas) { encodeVector(out, canvas); });
    optional(out, frame.inReplay, [&](bool value) { out.u8(value ? 1 : 0); });
    optional(out, frame.replayEvent, [&](bool value) { out.u8(value ? 1 : 0); });
    optional(out, frame.teams, [&](const auto& teams) { encodeTeams(out, teams); });
    optional(out, frame.players, [&](const auto& players) { encodePlayers(out, players); });
    optional(out, frame.cars, [&](const auto& cars) { encodeCars(out, cars); });
    optional(out, frame.camera, [&](const CameraSpec& camera) { encodeCamera(out, camera); });
    list(out, frame.settings, [&](const SettingValue& value) {
      out.text(value.name);
      out.text(value.text);
    });
  });
}

Scenario decodeScenario(Decoder& in) {
  Scenario scenario;
  WorldSpec& world = scenario.initial;
  world.canvas = decodeVector(in);
  world.inReplay = in.flag();
  world.replayEvent = in.flag();
  world.teams = decodeTeams(in);
  world.players = decodePlayers(in);
  world.cars = decodeCars(in);
  world.camera = decodeCamera(in);
  scenario.frames = list<FramePatch>(in, 11, [&] {
    FramePatch frame;
    frame.canvas = optional<Vector2>(in, [&] { return decodeVector(in); });
    frame.inReplay = optional<bool>(in, [&] { return in.flag(); });
    frame.replayEvent = optional<bool>(in, [&] { return in.flag(); });
    frame.teams = optional<std::vector<LinearColor>>(in, [&] { return decodeTeams(in); });
    frame.players =
        optional<std::vector<pluginsdk::sim::Player>>(in, [&] { return decodePlayers(in); });
    frame.cars = optional<std::vector<CarSpec>>(in, [&] { return decodeCars(in); });
    frame.camera = optional<CameraSpec>(in, [&] { return decodeCamera(in); });
    frame.settings = list<SettingValue>(in, 8, [&] {
      SettingValue value;
      value.name = in.text();
      value.text = in.text();
      return value;
    });
    return frame;
  });
  return scenario;
}

}  // namespace worker
