#include "host/worker/ModuleWorker.h"

#include <algorithm>
#include <iostream>

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/PathText.h"
#include "host/picture/PaintingBudget.h"
#include "host/worker/FaultPlace.h"
#include "host/worker/Sandbox.h"

using worker::Kind;

namespace {

using namespace std::chrono_literals;

// How long a worker may take to start and enter its first phase, however short the frame limit:
// under Wine a process takes a while to start.
constexpr std::chrono::milliseconds kStartTime = 60s;
// How long a worker asked to end (its module overstepped the limit) may take to send what it
// holds back.
constexpr std::chrono::milliseconds kAbandonTime = 2s;

pluginsdk::sim::Settings settingsFrom(worker::Decoder& in) {
  pluginsdk::sim::Settings settings;
  for (pluginsdk::sim::Setting& setting : worker::decodeSettings(in)) {
    // Value and number are copied before the move and written back after add, so the setting ends
    // with exactly what the worker sent, whatever add put there.
    const std::string value = setting.value;
    const float number = setting.number;
    pluginsdk::sim::Setting& added = settings.add(std::move(setting));
    added.value = value;
    added.number = number;
  }
  in.end();
  return settings;
}

// How the module failed when what its worker sent cannot be taken.
std::string unreadable(const worker::ProtocolError& error) {
  return std::string(error.overLimit ? "went past a limit ("
                                     : "sent what this host cannot read (") +
         error.what() + ")";
}

// "10 seconds", "0.5 seconds".
std::string secondsText(std::chrono::milliseconds limit) {
  std::string text = std::to_string(limit.count() / 1000);
  if (const auto rest = limit.count() % 1000; rest != 0) {
    // The added 1000 keeps the fraction's leading zeros: for 1050 ms the rest is 50, 1050 gives
    // "050", and trimming leaves "1.05 seconds".
    text += "." + std::to_string(1000 + rest).substr(1);
    while (text.back() == '0')
      text.pop_back();
  }
  return text + (limit.count() == 1000 ? " second" : " seconds");
}

// The module's private copy, made here for the worker to load: the sandbox shows the worker its
// folder read-only, and a low-integrity worker on Windows may read it but write no folder of the
// user's. Windows: where none can be made, the worker gets the bytes and loads them as it can.
std::unique_ptr<ModuleCopy> privateCopy(const std::filesystem::path& module,
                                        std::string_view bytes) {
  auto copy = std::make_unique<ModuleCopy>(bytes, module.filename());
#if defined(_WIN32)
  if (copy->path().empty()) return nullptr;
#else
  if (copy->path().empty()) {
    throw HostError(HostError::kUnexpected,
                    "cannot make the module's private copy in " + copy->problem());
  }
#endif
  return copy;
}

}  // namespace

ModuleWorker::ModuleWorker(const std::filesystem::path& module, std::string_view bytes,
                           WorkerOptions options)
    : options_(std::move(options)),
      module_(module),
      copy_(privateCopy(module, bytes)),
      process_(options_.program, copy_ ? copy_->path().parent_path() : std::filesystem::path(),
               options_.tools) {
  worker::Encoder load;
  load.u32(worker::kProtocolVersion);
  load.u32(workerMemoryLimit());
  load.u32(static_cast<std::uint32_t>(options_.frameTimeout.count()));
  load.u8(options_.tools.waitForDebugger ? 1 : 0);
  load.text(pathText(module));
  load.text(copy_ ? pathText(copy_->path()) : std::string());
  load.text(copy_ ? std::string_view() : bytes);
  send(Kind::load, load);
}

void ModuleWorker::awaitDebugger() {
  std::cerr << "tallowick-host: the module's process (pid " << process_.id()
            << ") waits for a debugger" << std::endl;
  // Whatever the worker sends meanwhile is a fault or its ending.
  while (!process_.debuggerAttached()) {
    bool timedOut = false;
    std::optional<worker::Message> message;
    try {
      message = next(std::chrono::milliseconds(100), timedOut);
    } catch (const worker::ProtocolError& error) {
      fail(unreadable(error));
    }
    if (timedOut) continue;
    if (!message) fail("");
    try {
      if (!tookReport(*message)) throw worker::ProtocolError("a message out of turn");
    } catch (const worker::ProtocolError& error) {
      fail(unreadable(error));
    }
  }
  send(Kind::debuggerAttached, {});
}

ModuleWorker::~ModuleWorker() = default;

void ModuleWorker::send(Kind kind, const worker::Encoder& payload) {
  // A worker that is gone says how through what it sent, or through its ending; the next receive
  // finds it.
  const std::array<char, worker::kHeaderBytes> header = payload.header(kind, ++sent_);
  if (process_.send({header.data(), header.size()})) process_.send(payload.payload());
}

std::optional<worker::Message> ModuleWorker::next(std::optional<std::chrono::milliseconds> limit,
                                                  bool& timedOut) {
  timedOut = false;
  char buffer[64 << 10];
  // A message that comes a byte at a time takes no longer than one that comes whole.
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(0ms);
  for (;;) {
    if (std::optional<worker::Message> message = stream_.next()) return message;
    if (ended_) {
      if (stream_.midMessage())
        throw worker::ProtocolError("a message cut short by the worker's ending");
      return std::nullopt;
    }
    std::optional<std::chrono::milliseconds> left;
    if (limit) {
      left = std::max(0ms, std::chrono::ceil<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now()));
    }
    const std::optional<std::size_t> got = process_.receive(buffer, sizeof buffer, left);
    if (!got) {
      timedOut = true;
      return std::nullopt;
    }
    if (*got == 0) ended_ = true;
    stream_.feed(std::string_view(buffer, *got));
  }
}

std::optional<worker::Message> ModuleWorker::nextInTime() {
  bool timedOut = false;
  if (options_.frameTimeout.count() == 0) return next(std::nullopt, timedOut);
  // Measured from what comes, never from what the module could write in its own memory: the
  // worker says as each phase begins, and sends a frame's draw list within an eighth of the limit
  // of the frame's end.
  for (;;) {
    const auto limit = overstepped_ ? kAbandonTime
                       : started_   ? options_.frameTimeout + options_.frameTimeout / 8
                                    : kStartTime;
    std::optional<worker::Message> message = next(limit, timedOut);
    if (!timedOut) {
      started_ = true;
      return message;
    }
    // A worker blocked printing to the host's standard error waits for the host's reader.
    if (process_.waitedForStandardError()) continue;
    if (overstepped_) fail(*overstepped_);
    if (!started_) fail("did not start within " + secondsText(kStartTime));
    overstepped_ = "did not return within " + secondsText(options_.frameTimeout) +
                   ", the limit that --frame-timeout sets,";
    send(Kind::abandon, {});
  }
}

worker::Message ModuleWorker::receive(Kind wanted) {
  // What cannot be read while a frame is awaited is named as that frame: the worker may be past it.
  std::optional<worker::Where> unreadableAt;
  if (wanted == Kind::frame) unreadableAt = worker::Where{RunPhase::draw, framesReceived_ + 1};
  for (;;) {
    std::optional<worker::Message> message;
    try {
      message = nextInTime();
    } catch (const worker::ProtocolError& error) {
      fail(unreadable(error), unreadableAt);
    }
    if (!message) fail("");
    try {
      worker::Decoder in(message->payload);
      if (tookReport(*message)) continue;
      if (message->kind == Kind::failed) failWith(excerpt(in.text(), 4096));
      // Once unloading is asked for, the frames still on their way are not wanted.
      if (stopped_ &&
          (message->kind == Kind::frame || message->kind == Kind::settingsAfterFirstFrame))
        continue;
      if (message->kind != wanted) throw worker::ProtocolError("a message out of turn");
      return std::move(*message);
    } catch (const worker::ProtocolError& error) {
      fail(unreadable(error), unreadableAt);
    }
  }
}

bool ModuleWorker::tookReport(const worker::Message& message) {
  worker::Decoder in(message.payload);
  if (message.kind == Kind::fault) {
    fault_ = worker::decodeFault(in);
  } else if (message.kind == Kind::entered) {
    // Each phase once, in order: the module cannot keep the clock from running by saying so again.
    const std::uint8_t phase = in.u8();
    if (phase > static_cast<std::uint8_t>(RunPhase::unloading) ||
        phase == static_cast<std::uint8_t>(RunPhase::draw) || (entered_ && phase <= *entered_))
      throw worker::ProtocolError("a message out of turn");
    entered_ = phase;
  } else if (message.kind == Kind::ended) {
    const bool clean = in.flag();
    endedInside_ = WorkerProcess::Ending{clean, excerpt(in.text(), 64)};
  } else {
    return false;
  }
  in.end();
  return true;
}

WorkerProcess::Ending ModuleWorker::ending() {
  const WorkerProcess::Ending outside = process_.wait();
  return endedInside_ && !process_.killedFromOutside() ? *endedInside_ : outside;
}

// For a failure that the worker put into words itself, so neither phase nor ending is added.
void ModuleWorker::failWith(const std::string& message) {
  failed_ = true;
  process_.kill();
  process_.wait();
  throw HostError(HostError::kBadModule, message + options_.failureSuffix);
}

void ModuleWorker::fail(const std::string& how, std::optional<worker::Where> where) {
  failed_ = true;
  // A worker that closed its end has ended, or is ending: its own status says how (the sandbox
  // hands it on once the worker is gone). One that still runs closed the channel itself.
  const bool closedChannel = ended_ && !process_.waitFor(kAbandonTime);
  process_.kill();
  process_.wait();
  // Everything the worker sent before it ended, read to its end: a fault report names it best.
  try {
    bool timedOut = false;
    while (std::optional<worker::Message> message = next(1s, timedOut))
      tookReport(*message);
  } catch (const worker::ProtocolError&) {
  }
  // Its word as it ended: where the module was, however it ended.
  if (!where) where = worker::whereOf(process_.phaseWord());
  const std::string at =
      where ? phaseText(where->phase, where->frame, where->returned) : "before loading it";
  std::string message;
  if (fault_) {
    message = "the module crashed (" + excerpt(fault_->name, 256) + ") " + at;
    if (const std::string place = faultPlace(fault_->frames, module_, options_.program);
        !place.empty()) {
      message += ", " + place;
    }
  } else if (!how.empty() || overstepped_) {
    message = "the module " + (how.empty() ? *overstepped_ : how) + " " + at;
  } else if (closedChannel) {
    message = "the module closed the channel to the host (its process went on) " + at;
  } else if (const WorkerProcess::Ending ended = ending();
             ended.how == "SIGKILL" && process_.outOfMemoryKillSinceStart()) {
    // Killed for memory that the machine, or a control group it runs in, did not have.
    const std::uint32_t limit = workerMemoryLimit();
    message = "the module ran out of memory (the system's out-of-memory killer ended its process" +
              (limit == 0 ? std::string()
                          : ": the machine or its control group had less than the " +
                                std::to_string(limit) + " MiB that --memory-limit allows") +
              ") " + at;
  } else {
    message = "the module ended its process (" + ended.how + ") " + at;
  }
  throw HostError(HostError::kBadModule, message + options_.failureSuffix);
}

void ModuleWorker::start(const std::map<std::string, std::string>& saved) {
  if (options_.tools.waitForDebugger) awaitDebugger();
  worker::Encoder payload;
  payload.u32(static_cast<std::uint32_t>(saved.size()));
  for (const auto& [name, value] : saved) {
    payload.text(name);
    payload.text(value);
  }
  send(Kind::start, payload);
  const worker::Message loaded = receive(Kind::loaded);
  try {
    worker::Decoder in(loaded.payload);
    record_ = worker::decodeRecord(in);
    drawCallbacks_ = in.u32();
    settings_ = settingsFrom(in);
  } catch (const worker::ProtocolError& error) {
    fail(unreadable(error));
  }
}

void ModuleWorker::play(const Scenario& scenario) {
  worker::Encoder payload;
  worker::encodeScenario(payload, scenario);
  send(Kind::play, payload);
}

void ModuleWorker::nextFrame(pluginsdk::sim::DrawList& list) {
  const worker::Message frame = receive(Kind::frame);
  try {
    worker::Decoder in(frame.payload);
    worker::decodeDrawList(in, list);
    in.end();
    if (framesReceived_ == 0) {
      const worker::Message values = receive(Kind::settingsAfterFirstFrame);
      worker::Decoder valuesIn(values.payload);
      settings_ = settingsFrom(valuesIn);
    }
  } catch (const worker::ProtocolError& error) {
    fail(unreadable(error), worker::Where{RunPhase::draw, framesReceived_ + 1});
  }
  if (options_.paints) {
    if (const std::string over = overPaintingBudget(list); !over.empty())
      fail("went past a limit (" + over + ")", worker::Where{RunPhase::draw, framesReceived_ + 1});
  }
  ++framesReceived_;
}

std::optional<std::size_t> ModuleWorker::frameBeingDrawn() const {
  const std::optional<worker::Where> where = worker::whereOf(process_.phaseWord());
  if (!where || where->phase != RunPhase::draw || where->returned) return std::nullopt;
  return where->frame;
}

void ModuleWorker::stop() {
  // A worker that failed was ended then, and said so.
  if (stopped_ || failed_) return;
  stopped_ = true;
  send(Kind::stop, {});
  const worker::Message unloaded = receive(Kind::settingsAtUnload);
  try {
    worker::Decoder in(unloaded.payload);
    settings_ = settingsFrom(in);
  } catch (const worker::ProtocolError& error) {
    fail(unreadable(error));
  }
  receive(Kind::done);
  // Its last message said, the worker must end, and cleanly: a thread the module left running
  // may still crash it, and report that.
  std::optional<std::chrono::milliseconds> limit;
  if (options_.frameTimeout.count() != 0) limit = options_.frameTimeout;
  try {
    bool timedOut = false;
    while (std::optional<worker::Message> message = next(limit, timedOut)) {
      if (!tookReport(*message)) throw worker::ProtocolError("a message after its last");
    }
    // A process the module started and left holding the channel (outside the sandbox, where
    // nothing ends it with the worker) is not the worker's.
    if (timedOut && process_.waitFor(0ms)) {
      fail("left a process of its own holding the channel to the host as its worker ended,");
    }
    if (timedOut) fail("did not end its process");
  } catch (const worker::ProtocolError& error) {
    fail(unreadable(error));
  }
  if (fault_ || !ending().clean) fail("");
}
