// The host's reading of what a worker sends: every kind of canvas call comes through as it was
// drawn, whatever pieces the bytes arrive in, and anything out of shape or over a limit is refused
// before it is used.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "host/worker/WorkerProtocol.h"

namespace {

using pluginsdk::sim::DrawCall;
using pluginsdk::sim::DrawList;
using worker::Kind;

// Checks the worker protocol by round trips: drawings, settings, scenarios and phase words are
// built in memory, encoded, decoded again and compared with the originals. Frames and fault
// reports pass through MessageStream, which cuts the bytes into messages and follows their
// numbers, before a Decoder reads a payload; the settings and the scenario go to a Decoder
// directly. The refusal cases start from one good frame message and spoil a single aspect of it,
// or write a bad payload by hand. They depend on the order of the calls drawn here, since bytes
// are changed by position.
DrawList everyKindOfCall() {
  DrawList list({1920, 1080});
  list.GetSize();
  list.SetColor(1, 2, 3, 255);
  // The values pair a negative coordinate with the largest signed 32-bit one, so a lost sign or a
  // narrowed field would show.
  list.SetPosition({-7, 2147483647});
  list.DrawRect({1, 2}, {3, 4});
  // The explicit length of 15 keeps the text after the NUL; built from the literal alone, the
  // string would stop at the 4 bytes of "name". This call must stay last, because the refusal test
  // overwrites the message's final byte, expecting one of its flags there.
  list.DrawString(std::string("name\0with a NUL", 15), 1.5f, -0.0f, true, false);
  return list;
}

// Wraps the encoded drawing in a header that carries the kind and the number. A fresh stream takes
// number 1 first, so the default suits a message that opens a stream, and a second frame on the
// same stream has to pass 2.
std::string frameMessage(const DrawList& list, std::uint32_t number = 1) {
  worker::Encoder payload;
  worker::encodeDrawList(payload, list);
  return payload.message(Kind::frame, number);
}

TEST(WorkerProtocol, AFrameArrivingByteByByteIsTheFrameThatWasDrawn) {
  const DrawList drawn = everyKindOfCall();
  // Two messages run together, so the stream has to find where the first ends and also accept the
  // numbers 1 and 2 in turn.
  const std::string bytes = frameMessage(drawn) + frameMessage(drawn, 2);
  worker::MessageStream stream(worker::kMaxFrameBytes);
  std::vector<worker::Message> messages;
  for (const char byte : bytes) {
    stream.feed(std::string_view(&byte, 1));
    // The stream is asked after each byte and gives nothing until a message is complete.
    while (std::optional<worker::Message> message = stream.next())
      messages.push_back(std::move(*message));
  }
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_FALSE(stream.midMessage());
  for (const worker::Message& message : messages) {
    EXPECT_EQ(message.kind, Kind::frame);
    worker::Decoder in(message.payload);
    // Starts without the drawn canvas size, so the size compared below has to come out of the
    // payload.
    DrawList received;
    worker::decodeDrawList(in, received);
    in.end();
    EXPECT_EQ(received.size(), drawn.size());
    EXPECT_EQ(received.calls(), drawn.calls());
  }
}

TEST(WorkerProtocol, WhatIsOutOfShapeOrOverALimitIsRefused) {
  const std::string good = frameMessage(everyKindOfCall());
  // Copies the good message and replaces one byte, leaving the original intact for the other
  // cases. The index is not range-checked, so it must lie inside the message.
  const auto withByte = [&](std::size_t at, char value) {
    std::string bytes = good;
    bytes[at] = value;
    return bytes;
  };
  // A payload written by hand: a 1 by 1 canvas and a call count one above the limit, with no calls
  // behind it. The expected error is the limit one, so the count has to be refused before the
  // missing calls are noticed as a cut-short field.
  worker::Encoder tooMany;
  tooMany.i32(1);
  tooMany.i32(1);
  tooMany.u32(worker::kMaxFrameCalls + 1);
  // The limit is what the case's stream is built with, and overLimit is the flag expected on the
  // error, which tells a message that is too big from one that is malformed.
  const struct {
    const char* name;
    std::string bytes;
    std::size_t limit;
    bool overLimit;
  } cases[] = {
      // The size field says more than a message may take: refused on its header alone.
      {"size over the limit", good.substr(0, worker::kHeaderBytes), 16, true},
      {"size under a header", withByte(0, 2).substr(0, worker::kHeaderBytes), 1 << 20, false},
      {"number out of turn", withByte(4, 2), 1 << 20, false},
      // The first call's kind, after the header and the frame's size and count.
      {"a call of no kind", withByte(worker::kHeaderBytes + 12, 9), 1 << 20, false},
      {"a flag neither 0 nor 1", withByte(good.size() - 1, 2), 1 << 20, false},
      {"a field cut short",
       [&] {
         std::string bytes = good;
         bytes.pop_back();
         // The size field's low byte drops by one to match the removed byte. Otherwise the stream
         // would go on waiting for that byte, next() would return nothing, and the decoder would
         // never meet the short field.
         bytes[0] = static_cast<char>(bytes[0] - 1);
         return bytes;
       }(),
       1 << 20, false},
      {"more calls than a frame may make", tooMany.message(Kind::frame, 1), 1 << 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own stream, because the expected message number is state that carries
    // over from one message to the next.
    worker::MessageStream stream(c.limit);
    // Feeding stands outside the try block, so the refusal has to come from next() or from
    // decoding; an exception here would fail the test.
    stream.feed(c.bytes);
    try {
      const std::optional<worker::Message> message = stream.next();
      ASSERT_TRUE(message);
      worker::Decoder in(message->payload);
      DrawList list;
      worker::decodeDrawList(in, list);
      in.end();
      ADD_FAILURE() << "taken";
    } catch (const worker::ProtocolError& error) {
      EXPECT_EQ(error.overLimit, c.overLimit) << error.what();
    }
  }
}

// A fault report may come from any thread, overtaking a message already numbered: it is unnumbered
// and taken anywhere; any other message out of turn is not.
TEST(WorkerProtocol, AFaultReportMayComeBetweenNumberedMessages) {
  worker::Encoder fault;
  fault.text("SIGSEGV");
  const std::string frame = frameMessage(everyKindOfCall());
  worker::MessageStream stream(worker::kMaxFrameBytes);
  // The frame still carries number 1 although a fault report precedes it, so a report must not
  // advance the count.
  stream.feed(fault.message(Kind::fault, 0) + frame + fault.message(Kind::fault, 0));
  std::vector<Kind> kinds;
  while (std::optional<worker::Message> message = stream.next())
    kinds.push_back(message->kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::fault, Kind::frame, Kind::fault}));
  // The same number 0 on a frame is refused, which ties the exemption to the fault kind and not to
  // the number.
  worker::MessageStream strict(worker::kMaxFrameBytes);
  strict.feed(frameMessage(everyKindOfCall(), 0));
  EXPECT_THROW(strict.next(), worker::ProtocolError);
}

TEST(WorkerProtocol, SettingsComeThroughWithEveryField) {
  std::deque<pluginsdk::sim::Setting> settings(2);
  settings[0].name = "tlwPosX";
  settings[0].defaultValue = "2";
  settings[0].description = "x";
  settings[0].searchable = settings[0].hasMin = settings[0].hasMax = true;
  settings[0].min = -1;
  settings[0].max = 100;
  settings[0].saveToConfig = true;
  settings[0].value = "50";
  settings[0].number = 50;
  // Only the name is set, so unset flags and empty texts are compared as well as filled ones.
  settings[1].name = "bare";
  worker::Encoder payload;
  worker::encodeSettings(payload, settings);
  const std::string message = payload.message(Kind::loaded, 1);
  // Skips the header by hand instead of using a stream. The decoder reads through a view into the
  // message, so that string must be a named variable that outlives it.
  worker::Decoder in(std::string_view(message).substr(worker::kHeaderBytes));
  const std::deque<pluginsdk::sim::Setting> received = worker::decodeSettings(in);
  in.end();
  ASSERT_EQ(received.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(received[i].name, settings[i].name);
    EXPECT_EQ(received[i].defaultValue, settings[i].defaultValue);
    EXPECT_EQ(received[i].description, settings[i].description);
    EXPECT_EQ(received[i].value, settings[i].value);
    EXPECT_EQ(received[i].number, settings[i].number);
    EXPECT_EQ(received[i].searchable, settings[i].searchable);
    EXPECT_EQ(received[i].hasMin, settings[i].hasMin);
    EXPECT_EQ(received[i].min, settings[i].min);
    EXPECT_EQ(received[i].hasMax, settings[i].hasMax);
    EXPECT_EQ(received[i].max, settings[i].max);
    EXPECT_EQ(received[i].saveToConfig, settings[i].saveToConfig);
  }
}

// What the worker plays is the scenario the host read: every field of the world and of a frame's
// patch comes through, set or left unset.
TEST(WorkerProtocol, AScenarioComesThroughWithEveryField) {
  Scenario sent;
  WorldSpec& world = sent.initial;
  world.canvas = {1280, 720};
  world.inReplay = false;
  world.replayEvent = false;
  world.teams = {{0.1f, 0.2f, 0.3f, 0.4f}};
  world.players = {{"Ann", 1, 10, 2, 3, 4, 5}, {std::string("B\0b", 3), 0, -1, 0, 0, 0, 0}};
  world.cars = {{CarSpec::Kind::player, 1}, {CarSpec::Kind::noPlayer, 0}};
  world.camera = {false, 1};
  sent.frames.resize(2);  // the second changes nothing
  FramePatch& patched = sent.frames[0];
  patched.canvas = Vector2{640, 480};
  patched.inReplay = true;
  patched.replayEvent = false;
  // A list that is set but empty differs from one left unset: it has to come back present with no
  // elements, as checked below.
  patched.teams = std::vector<LinearColor>{};
  patched.players = std::vector<pluginsdk::sim::Player>{{"Cy", 1, 7, 0, 1, 0, 2}};
  patched.cars = std::vector<CarSpec>{{CarSpec::Kind::nullCar, 0}};
  // An unset value inside a set one: the patch has a camera, but that camera follows nobody.
  patched.camera = CameraSpec{true, std::nullopt};
  patched.settings = {{"tlwShowStats", "0", {}}, {"tlwPosX", "12", {}}};

  worker::Encoder payload;
  worker::encodeScenario(payload, sent);
  worker::Decoder in(payload.payload());
  const Scenario got = worker::decodeScenario(in);
  in.end();

  // An ASSERT inside a lambda leaves only the lambda. It keeps the loop from indexing past the
  // shorter list, while the rest of the test still runs.
  const auto samePlayers = [](const std::vector<pluginsdk::sim::Player>& a,
                              const std::vector<pluginsdk::sim::Player>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(std::tie(a[i].name, a[i].team, a[i].score, a[i].goals, a[i].assists, a[i].saves,
                         a[i].shots),
                std::tie(b[i].name, b[i].team, b[i].score, b[i].goals, b[i].assists, b[i].saves,
                         b[i].shots));
    }
  };
  const auto sameCars = [](const std::vector<CarSpec>& a, const std::vector<CarSpec>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(std::tie(a[i].kind, a[i].player), std::tie(b[i].kind, b[i].player));
  };
  // Channels are compared exactly, without a tolerance, because encoding must not alter a float.
  const auto sameTeams = [](const std::vector<LinearColor>& a, const std::vector<LinearColor>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(std::tie(a[i].R, a[i].G, a[i].B, a[i].A), std::tie(b[i].R, b[i].G, b[i].B, b[i].A));
  };
  EXPECT_EQ(got.initial.canvas, world.canvas);
  EXPECT_EQ(got.initial.inReplay, false);
  EXPECT_EQ(got.initial.replayEvent, false);
  sameTeams(got.initial.teams, world.teams);
  samePlayers(got.initial.players, world.players);
  sameCars(got.initial.cars, world.cars);
  EXPECT_EQ(got.initial.camera.exists, false);
  EXPECT_EQ(got.initial.camera.follows, std::optional<std::size_t>(1));

  ASSERT_EQ(got.frames.size(), 2u);
  const FramePatch& frame = got.frames[0];
  EXPECT_EQ(frame.canvas, patched.canvas);
  EXPECT_EQ(frame.inReplay, std::optional<bool>(true));
  // Comparing with a set false matters here: an unset value would also count as false in a plain
  // truth test, but it is not equal to this one.
  EXPECT_EQ(frame.replayEvent, std::optional<bool>(false));
  // Stops the test before the optionals are dereferenced below.
  ASSERT_TRUE(frame.teams && frame.players && frame.cars && frame.camera);
  EXPECT_TRUE(frame.teams->empty());
  samePlayers(*frame.players, *patched.players);
  sameCars(*frame.cars, *patched.cars);
  EXPECT_TRUE(frame.camera->exists);
  EXPECT_EQ(frame.camera->follows, std::nullopt);
  ASSERT_EQ(frame.settings.size(), 2u);
  EXPECT_EQ(std::tie(frame.settings[1].name, frame.settings[1].text),
            std::tie(patched.settings[1].name, patched.settings[1].text));
  const FramePatch& unchanged = got.frames[1];
  // Each operand asks whether the optional holds a value, not what the value is, so even a replay
  // flag wrongly set to false would fail here.
  EXPECT_FALSE(unchanged.canvas || unchanged.inReplay || unchanged.replayEvent || unchanged.teams ||
               unchanged.players || unchanged.cars || unchanged.camera);
  EXPECT_TRUE(unchanged.settings.empty());
}

// The phase word is the worker's, so as untrusted as its messages: every place a worker posts reads
// back as it was, and a word no worker posts reads as none.
TEST(WorkerProtocol, ThePhaseWordReadsBackOrAsNone) {
  // Frame 4,000,000,000 is above the signed 32-bit maximum of 2,147,483,647 but fits in 32
  // unsigned bits, so a signed or narrower frame field would not read back.
  for (const worker::Where where : {worker::Where{RunPhase::loading, 0, false},
                                    worker::Where{RunPhase::draw, 4'000'000'000u, false},
                                    worker::Where{RunPhase::unloading, 0, true}}) {
    const std::optional<worker::Where> read = worker::whereOf(worker::phaseWord(where));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->phase, where.phase);
    EXPECT_EQ(read->frame, where.frame);
    EXPECT_EQ(read->returned, where.returned);
  }
  for (const std::uint64_t junk : {std::uint64_t{0}, std::uint64_t{8}, std::uint64_t{0x201},
                                   std::uint64_t{0xFF}, ~std::uint64_t{0}})
    EXPECT_EQ(worker::whereOf(junk), std::nullopt) << junk;
}

}  // namespace
