#include "host/worker/WorkerMain.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "host/loader/PluginHost.h"
#include "host/loader/RunPhase.h"
#include "host/play/ScenarioPlay.h"
#include "host/scenario/Scenario.h"
#include "host/worker/FaultReport.h"
#include "host/worker/WorkerProcess.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

using worker::Kind;

namespace {

unsigned long currentProcess() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

unsigned long gWorker = 0;
// The host's clock runs on what it receives: a frame's draw list waits in its batch at most this
// long (an eighth of the frame time limit; zero: no limit, batches alone).
std::chrono::steady_clock::duration gMostWait{};
std::chrono::steady_clock::time_point gLastSent;
std::uint32_t gMemoryLimit = 0;  // MiB, as the host set it

// "the module ran out of memory (the limit of 2048 MiB that --memory-limit sets) in onLoad"
std::string outOfMemory() {
  const std::string limit = gMemoryLimit == 0 ? "(the system would give no more)"
                                              : "(the limit of " + std::to_string(gMemoryLimit) +
                                                    " MiB that --memory-limit sets)";
  return "the module ran out of memory " + limit + " " +
         phaseText(gRunPhase.phase.load(), gRunPhase.frame.load());
}

// A load that the limit refused: the loader says only that it could not map the file, or had no
// memory.
std::string underTheLimit(const std::string& failure) {
  if (gMemoryLimit == 0 || (failure.find(std::strerror(ENOMEM)) == std::string::npos &&
                            failure.find("failed to map") == std::string::npos))
    return failure;
  return failure + " (under the limit of " + std::to_string(gMemoryLimit) +
         " MiB that --memory-limit sets; --memory-limit 0 sets none)";
}
std::atomic<std::uint32_t> gSent{0};
// Messages not yet sent: the frames' draw lists go in batches of about this size, so that neither
// process wakes once a frame; the phase word says where the worker is meanwhile.
std::string gOutbox;
constexpr std::size_t kBatchBytes = 64u << 10;
// Held while the outbox changes or goes; a reporter that finds it free takes it for good and sends
// what is there, as the process ends; what is said after that goes alone.
std::atomic_flag gOutboxTaken;
std::atomic<bool> gEnding{false};

template <typename Change>
void withOutbox(Change change) {
  while (gOutboxTaken.test_and_set(std::memory_order_acquire)) {
  }
  change();
  gOutboxTaken.clear(std::memory_order_release);
}

// The host's requests, read on a thread of their own from the start: whatever the module is
// doing, the worker ends as soon as the host's end of the channel closes (the host ended).
class Requests {
 public:
  Requests() {
    std::thread([this] { read(); }).detach();
  }

  worker::Message next() {
    worker::flushToHost();
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return !queue_.empty(); });
    worker::Message message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }

 private:
  void read() {
    worker::MessageStream stream(worker::kMaxHostMessageBytes);
    char buffer[64 << 10];  // left unset: only the pages a message fills are touched
    try {
      while (const std::size_t got = worker::receiveFromHost(buffer, sizeof buffer)) {
        stream.feed(std::string_view(buffer, got));
        while (std::optional<worker::Message> message = stream.next()) {
          // The module does not return: the frames it drew before go to the host, and the
          // worker ends here.
          if (message->kind == Kind::abandon) {
            worker::flushAsProcessEnds();
            std::_Exit(1);
          }
          std::lock_guard lock(mutex_);
          queue_.push_back(std::move(*message));
          arrived_.notify_one();
        }
      }
    } catch (const worker::ProtocolError&) {
    }
    std::_Exit(0);
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<worker::Message> queue_;
};

// What the module printed goes out before the process ends; nothing of the module's or the
// host's code runs after (no static destructor, no handler at exit).
[[noreturn]] void endWorker(int status) {
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

// The host asked for something else than the worker expected: the two cannot go on.
[[noreturn]] void outOfTurn() {
  worker::tellHostOfFailure("the host and its worker disagree on what comes next");
  std::_Exit(2);
}

worker::Message expect(Requests& requests, Kind kind) {
  worker::Message message = requests.next();
  if (message.kind != kind) outOfTurn();
  return message;
}

void postPhase(RunPhase phase, std::size_t frame, bool returned) {
  worker::postPhase(worker::phaseWord({phase, frame, returned}));
  if (returned) return;
  if (phase != RunPhase::draw) {
    worker::Encoder payload;
    payload.u8(static_cast<std::uint8_t>(phase));
    worker::tellHost(Kind::entered, payload);
  } else if (gMostWait.count() != 0 && std::chrono::steady_clock::now() - gLastSent >= gMostWait) {
    worker::flushToHost();
  }
}

std::optional<std::string> optionalText(const char* text) {
  return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

void tellLoaded(PluginHost& host) {
  const ExportRecord& record = host.record();
  worker::Encoder payload;
  worker::encodeRecord(payload,
                       {record.apiVersion, record.typeFlags, optionalText(record.classText),
                        optionalText(record.displayName), optionalText(record.versionText),
                        optionalText(record.sourcePath)});
  payload.u32(static_cast<std::uint32_t>(host.game().drawables.size()));
  worker::encodeSettings(payload, host.settings().all());
  worker::tellHost(Kind::loaded, payload);
}

void tellSettings(Kind kind, PluginHost& host) {
  worker::Encoder payload;
  worker::encodeSettings(payload, host.settings().all());
  worker::tellHost(kind, payload);
}

// Plays every frame, each draw list told to the host as it is drawn.
void play(PluginHost& host, const worker::Message& request) {
  worker::Decoder in(request.payload);
  const Scenario scenario = worker::decodeScenario(in);
  in.end();
  FramePlayer player(scenario);
  pluginsdk::sim::DrawList list;
  worker::Encoder payload;
  for (std::size_t i = 0; i < player.frameCount(); ++i) {
    player.playNext(host, list);
    payload.clear();
    worker::encodeDrawList(payload, list);
    worker::tellHost(Kind::frame, payload);
    if (i == 0) tellSettings(Kind::settingsAfterFirstFrame, host);
  }
}

}  // namespace

namespace worker {

void tellHost(Kind kind, const Encoder& payload) {
  if (gEnding.load()) {
    if (currentProcess() != gWorker) std::_Exit(0);
    const std::string message = payload.message(kind, ++gSent);
    sendToHost(message.data(), message.size());
    return;
  }
  bool full = false;
  withOutbox([&] {
    payload.appendMessage(gOutbox, kind, ++gSent);
    full = gOutbox.size() >= kBatchBytes;
  });
  // Frames go in batches; everything else at once, before the module's code runs again.
  if (kind != Kind::frame || full) flushToHost();
}

void flushToHost() {
  withOutbox([] {
    // A copy of the worker that the module forked and that returned into it ends here.
    if (currentProcess() != gWorker) std::_Exit(0);
    if (!gOutbox.empty() && !sendToHost(gOutbox.data(), gOutbox.size())) std::_Exit(0);
    gOutbox.clear();
    gLastSent = std::chrono::steady_clock::now();
  });
}

void flushAsProcessEnds() {
  if (currentProcess() != gWorker || gOutboxTaken.test_and_set(std::memory_order_acquire)) return;
  gEnding.store(true);
  sendToHost(gOutbox.data(), gOutbox.size());
}

void tellHostOfFailure(const std::string& message) {
  Encoder payload;
  payload.text(message);
  tellHost(Kind::failed, payload);
}

void tellHostOfFault(const char* name, const StackFrameView* frames, std::size_t count) {
  if (currentProcess() != gWorker) return;
  // Written in place, with nothing allocated; a report that another thread is writing stands (the
  // first of two faults at once ends the process).
  static char message[kHeaderBytes + 24 * 1024];
  static std::atomic_flag writing;
  if (writing.test_and_set(std::memory_order_acquire)) return;
  const std::string_view shortName(name, std::min<std::size_t>(std::strlen(name), 256));
  while (count > 0 && kHeaderBytes + faultPayloadBytes(shortName, frames, count) > sizeof message)
    --count;
  FieldWriter fields{message};
  // Unnumbered: another thread may have numbered a message and not yet sent it.
  fields.header(faultPayloadBytes(shortName, frames, count), Kind::fault, 0);
  writeFault(fields, shortName, frames, count);
  sendToHost(message, static_cast<std::size_t>(fields.at - message));
  writing.clear(std::memory_order_release);
}

}  // namespace worker

int runWorker() {
  gWorker = currentProcess();
  installFaultReport();
  // A module that ends the process with exit() has its frames drawn so far sent first.
  std::atexit(worker::flushAsProcessEnds);
  Requests& requests = *new Requests;  // lives as long as the process
  const worker::Message load = expect(requests, Kind::load);
  worker::Decoder in(load.payload);
  if (in.u32() != worker::kProtocolVersion) outOfTurn();
  gMemoryLimit = in.u32();
  worker::limitMemory(gMemoryLimit);
  gMostWait = std::chrono::milliseconds(in.u32()) / 8;
  // A debugger attached from outside sees the module load.
  if (in.u8() != 0) expect(requests, Kind::debuggerAttached);
  const std::filesystem::path path = pathFromText(in.text());
  const std::filesystem::path copy = pathFromText(in.text());
  const std::string_view bytes = in.textView();  // the load message lives as long as the worker
  gRunPhase.observer = postPhase;
  // Never destroyed here: after a failure, nothing more of the module runs.
  std::unique_ptr<PluginHost> owner;
  try {
    owner = copy.empty() ? std::make_unique<PluginHost>(path, bytes)
                         : std::make_unique<PluginHost>(path, PrivateCopy{copy});
    PluginHost& host = *owner;
    const worker::Message start = expect(requests, Kind::start);
    worker::Decoder saved(start.payload);
    for (std::uint32_t count = saved.u32(); count > 0; --count) {
      std::string name = saved.text();
      host.settings().saved[std::move(name)] = saved.text();
    }
    host.start();
    tellLoaded(host);
    worker::Message next = requests.next();
    if (next.kind == Kind::play) {
      play(host, next);
      next = requests.next();
    }
    if (next.kind != Kind::stop) outOfTurn();
    host.stop();
    tellSettings(Kind::settingsAtUnload, host);
  } catch (const HostError& error) {
    worker::tellHostOfFailure(underTheLimit(error.what()));
    endWorker(1);
  } catch (const std::bad_alloc&) {
    worker::tellHostOfFailure(outOfMemory());
    endWorker(1);
  }
  worker::tellHost(Kind::done, {});
  endWorker(0);
}
