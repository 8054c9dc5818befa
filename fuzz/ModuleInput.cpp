/*
 * Turns raw fuzz bytes into frames and frames back into such bytes, through one sequential layout
 * without tags or offsets: a frame count, then for each frame its flags, canvas size, settings,
 * camera, teams, players and cars. Decoding pulls fields from a Reader and brings counts into
 * range by remainder, so it has no path that rejects input. Encoding pushes the same fields into a
 * Writer and cuts long lists instead. The two functions must change together, because a field
 * added, dropped or moved in one shifts everything read after it.
 */
#include "fuzz/ModuleInput.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads little-endian fields; past the end every byte reads as zero.
class Reader {
 public:
  // Keeps only the pointer, so the input must outlive the reader.
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // offset_ stops at size_ and never passes it, which keeps the subtraction in bytes() from
  // wrapping.
  std::uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  std::uint32_t u32() {
    std::uint32_t value = 0;
    // The first byte read is the lowest: 01 02 00 00 gives 0x0201, which is 513.
    for (int i = 0; i < 4; ++i)
      value |= std::uint32_t{byte()} << (8 * i);
    return value;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  float f32() {
    const std::uint32_t bits = u32();
    float value;
    // Copies the bit pattern as it is, so NaN and infinities get through to positions and colors.
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // Up to `count` bytes, fewer where the input ends.
  std::string bytes(std::size_t count) {
    const std::size_t available = std::min(count, size_ - offset_);
    std::string out(reinterpret_cast<const char*>(data_ + offset_), available);
    offset_ += available;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

class Writer {
 public:
  void byte(std::uint8_t value) { out_ += static_cast<char>(value); }
  void u32(std::uint32_t value) {
    // Lowest byte first, to match Reader::u32.
    for (int i = 0; i < 4; ++i)
      byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
  void f32(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    u32(bits);
  }
  void bytes(const std::string& text) { out_ += text; }
  // Moves the buffer out, so call it once, after the last write.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Flag bits of a frame's first byte.
constexpr std::uint8_t kInReplay = 1;
constexpr std::uint8_t kReplayEvent = 2;
constexpr std::uint8_t kCameraExists = 4;
constexpr std::uint8_t kShowStats = 8;

// A car byte: 0 a null car, 1 a car without a player, k >= 2 the car of player k - 2 (an index
// past the players gives a car without a player, as SimWorld builds it).
constexpr std::uint8_t kNullCar = 0;
constexpr std::uint8_t kNoPlayer = 1;
// A camera byte of 255 follows nobody; any index past the players follows nobody too.
constexpr std::uint8_t kFollowsNobody = 255;

// A name is a length and a pattern repeated to that length, so that a short input can make a
// name of 64 KiB. An empty pattern repeats "W".
std::string decodeName(Reader& in) {
  // The + 1 makes the maximum itself reachable: 65536 stays 65536, while 65537 wraps to 0.
  const std::size_t length = in.u32() % (kMaxFuzzNameLength + 1);
  // The pattern is at most as long as the name. Length 5 with pattern "ab" gives "ababa"; a
  // pattern of the full length gives the name verbatim, which the encoder relies on.
  std::string pattern = in.bytes(in.u32() % (length + 1));
  // This also keeps the remainder in the loop below from dividing by zero.
  if (pattern.empty()) pattern.push_back('W');
  std::string name(length, '\0');
  for (std::size_t i = 0; i < length; ++i)
    name[i] = pattern[i % pattern.size()];
  return name;
}

}  // namespace

std::vector<FuzzFrame> decodeModuleInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  // One to eight frames: a byte of 0 gives 1 and a byte of 9 gives 2. Empty input still yields one
  // frame, with every field read from zeros.
  std::vector<FuzzFrame> frames(in.byte() % kMaxFuzzFrames + 1);
  for (FuzzFrame& frame : frames) {
    WorldSpec& world = frame.world;
    const std::uint8_t flags = in.byte();
    world.inReplay = (flags & kInReplay) != 0;
    world.replayEvent = (flags & kReplayEvent) != 0;
    world.camera.exists = (flags & kCameraExists) != 0;
    frame.showStats = (flags & kShowStats) != 0;
    world.canvas.X = in.i32();
    world.canvas.Y = in.i32();
    frame.posX = in.f32();
    frame.posY = in.f32();
    const std::uint8_t follows = in.byte();
    // Stored unchecked, since the player count has not been read yet; the index may point past the
    // players.
    if (follows != kFollowsNobody) world.camera.follows = follows;

    world.teams.resize(in.byte() % (kMaxFuzzTeams + 1));
    for (LinearColor& color : world.teams) {
      color.R = in.f32();
      color.G = in.f32();
      color.B = in.f32();
      color.A = in.f32();
    }
    world.players.resize(in.byte() % (kMaxFuzzPlayers + 1));
    for (Player& player : world.players) {
      // Not reduced to the number of teams, so a player can carry a team index that has no entry
      // in world.teams.
      player.team = in.byte();
      player.score = in.i32();
      player.goals = in.i32();
      player.assists = in.i32();
      player.saves = in.i32();
      player.shots = in.i32();
      player.name = decodeName(in);
    }
    world.cars.resize(in.byte() % (kMaxFuzzCars + 1));
    for (CarSpec& car : world.cars) {
      const std::uint8_t code = in.byte();
      car.kind = code == kNullCar    ? CarSpec::Kind::nullCar
                 : code == kNoPlayer ? CarSpec::Kind::noPlayer
                                     : CarSpec::Kind::player;
      // Code 2 is player 0. Smaller codes were sorted out above, so the subtraction cannot wrap,
      // but the index may still pass the players: code 255 gives 253.
      if (car.kind == CarSpec::Kind::player) car.player = code - 2u;
    }
  }
  return frames;
}

std::string encodeModuleInput(const std::vector<FuzzFrame>& frames) {
  Writer out;
  // At least 1, so that the subtraction below cannot wrap for an empty list. In that case the loop
  // writes nothing and the lone count byte decodes to one frame of zeros.
  const std::size_t frameCount = std::clamp<std::size_t>(frames.size(), 1, kMaxFuzzFrames);
  out.byte(static_cast<std::uint8_t>(frameCount - 1));
  for (std::size_t f = 0; f < frameCount && f < frames.size(); ++f) {
    const FuzzFrame& frame = frames[f];
    const WorldSpec& world = frame.world;
    out.byte(static_cast<std::uint8_t>(
        (world.inReplay ? kInReplay : 0) | (world.replayEvent ? kReplayEvent : 0) |
        (world.camera.exists ? kCameraExists : 0) | (frame.showStats ? kShowStats : 0)));
    out.i32(world.canvas.X);
    out.i32(world.canvas.Y);
    out.f32(frame.posX);
    out.f32(frame.posY);
    // Needed before the player list is written, because the camera byte comes earlier in the
    // layout and may only name a player that survives the cut.
    const std::size_t players = std::min(world.players.size(), kMaxFuzzPlayers);
    out.byte(world.camera.follows && *world.camera.follows < players
                 ? static_cast<std::uint8_t>(*world.camera.follows)
                 : kFollowsNobody);

    const std::size_t teams = std::min(world.teams.size(), kMaxFuzzTeams);
    out.byte(static_cast<std::uint8_t>(teams));
    for (std::size_t i = 0; i < teams; ++i) {
      const LinearColor& color = world.teams[i];
      out.f32(color.R);
      out.f32(color.G);
      out.f32(color.B);
      out.f32(color.A);
    }
    out.byte(static_cast<std::uint8_t>(players));
    for (std::size_t i = 0; i < players; ++i) {
      const Player& player = world.players[i];
      out.byte(player.team);
      out.i32(player.score);
      out.i32(player.goals);
      out.i32(player.assists);
      out.i32(player.saves);
      out.i32(player.shots);
      const std::string name = player.name.substr(0, kMaxFuzzNameLength);
      // The size goes out twice, as name length and as pattern length. The decoder takes the
      // second modulo size + 1, which leaves it unchanged, so the whole name is its own pattern.
      out.u32(static_cast<std::uint32_t>(name.size()));
      out.u32(static_cast<std::uint32_t>(name.size()));
      out.bytes(name);
    }
    const std::size_t cars = std::min(world.cars.size(), kMaxFuzzCars);
    out.byte(static_cast<std::uint8_t>(cars));
    for (std::size_t i = 0; i < cars; ++i) {
      const CarSpec& car = world.cars[i];
      if (car.kind == CarSpec::Kind::nullCar) {
        out.byte(kNullCar);
      } else if (car.kind == CarSpec::Kind::noPlayer || car.player >= players) {
        // A car whose player was cut from the list also ends up here, and so stays in the world
        // without a player.
        out.byte(kNoPlayer);
      } else {
        // At most 7 + 2 = 9, since no more than eight players are kept.
        out.byte(static_cast<std::uint8_t>(car.player + 2));
      }
    }
  }
  return out.take();
}
