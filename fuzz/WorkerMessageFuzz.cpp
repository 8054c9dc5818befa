// Fuzz target: what a module's worker sends, as the host reads it. The worker is someone's build,
// so its bytes are anything: the host never crashes on them and makes nothing past its limits.
// Each message is cut out whole or refused (a ProtocolError), the same whatever pieces the bytes
// come in, and a frame or settings taken are exactly what writing them again gives.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/worker/WorkerProtocol.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The messages cut from the bytes fed in pieces of `piece` bytes, up to the first refusal.
std::vector<worker::Message> messagesOf(std::string_view bytes, std::size_t piece) {
  worker::MessageStream stream(worker::kMaxFrameBytes);
  std::vector<worker::Message> messages;
  try {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      stream.feed(bytes.substr(at, piece));
      while (std::optional<worker::Message> message = stream.next())
        messages.push_back(std::move(*message));
    }
  } catch (const worker::ProtocolError&) {
  }
  return messages;
}

// What the host makes of a message it reads: written again, it must be the bytes it came as.
void takeAsTheHostDoes(const worker::Message& message) {
  worker::Decoder in(message.payload);
  worker::Encoder again;
  try {
    if (message.kind == worker::Kind::frame) {
      pluginsdk::sim::DrawList list;
      worker::decodeDrawList(in, list);
      in.end();
      worker::encodeDrawList(again, list);
    } else if (message.kind == worker::Kind::settingsAfterFirstFrame ||
               message.kind == worker::Kind::settingsAtUnload) {
      const std::deque<pluginsdk::sim::Setting> settings = worker::decodeSettings(in);
      in.end();
      worker::encodeSettings(again, settings);
    } else {
      return;
    }
  } catch (const worker::ProtocolError&) {
    return;
  }
  if (again.payload() != message.payload) fault("a message taken is not what it writes again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<worker::Message> whole = messagesOf(bytes, bytes.size() + 1);
  const std::vector<worker::Message> pieces = messagesOf(bytes, 7);
  if (whole.size() != pieces.size()) fault("the pieces the bytes came in changed the messages");
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].kind != pieces[i].kind || whole[i].payload != pieces[i].payload)
      fault("the pieces the bytes came in changed a message");
    takeAsTheHostDoes(whole[i]);
  }
  return 0;
}
