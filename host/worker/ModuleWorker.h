#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/loader/ModuleCopy.h"
#include "host/scenario/Scenario.h"
#include "host/worker/WorkerProcess.h"
#include "host/worker/WorkerProtocol.h"
#include "pluginsdk/Types.h"
#include "pluginsdk/sim/DrawList.h"
#include "pluginsdk/sim/Settings.h"

// How long the module may take in one phase unless the command line says otherwise.
inline constexpr std::chrono::milliseconds kDefaultFrameTimeout{10'000};

struct WorkerOptions {
  std::filesystem::path program;  // this program, which plays the worker
  // How long the module may take in one phase (loading, onLoad, a frame's draw callbacks,
  // unloading); zero for no limit.
  std::chrono::milliseconds frameTimeout = kDefaultFrameTimeout;
  // Said after a failure of the module's: what it means for the command's files.
  std::string failureSuffix;
  WorkerTools tools;
  // The frames are painted: one past the painting budget (host/picture/PaintingBudget.h) is the
  // module's failure in that frame, before any pixel is painted.
  bool paints = false;
};

// One module, played in a worker process of its own (WorkerProcess.h) and followed from here:
// what it registered, each frame's draw list as the worker sends it, its settings at unload. The
// worker is not trusted: a failure, a fault it reported, a message out of turn or over a limit, a
// phase over the time limit, or an ending before its last message ends it, and throws HostError
// (kBadModule) naming the module's phase and frame and how it failed. Nothing here returns while
// the worker still runs after a failure.
class ModuleWorker {
 public:
  // Starts the worker and hands it the module's bytes (of the file `module`); returns at once.
  ModuleWorker(const std::filesystem::path& module, std::string_view bytes, WorkerOptions options);
  ~ModuleWorker();
  ModuleWorker(const ModuleWorker&) = delete;
  ModuleWorker& operator=(const ModuleWorker&) = delete;

  // The saved settings as the host keeps them, then getPlugin and the load hook; waits for what
  // the hook registered. Under --wait-for-debugger it first says on standard error which process
  // waits, and waits until a debugger has attached to it.
  void start(const std::map<std::string, std::string>& saved);
  const ModuleRecord& record() const { return record_; }
  std::size_t drawCallbacks() const { return drawCallbacks_; }
  // The registered settings with their values: at the load hook's end, after frame 1, and at
  // unload.
  pluginsdk::sim::Settings& settings() { return settings_; }

  // Plays a scenario's frames (not its saved settings, which start took); their draw lists come
  // in order through nextFrame.
  void play(const Scenario& scenario);
  void nextFrame(pluginsdk::sim::DrawList& list);
  // The frame whose draw callback the worker says it is in now, none between frames or in another
  // phase: the frames it drew before may still be on their way in one batch. Its phase word names
  // where it is and keeps no clock. For any thread, while this lives.
  std::optional<std::size_t> frameBeingDrawn() const;
  // Unloads the module and waits for the worker's clean ending; settings() are then its values
  // at unload. Nothing to do once the worker has failed.
  void stop();

 private:
  // The worker's next message of the kind wanted, its phases and faults taken on the way.
  worker::Message receive(worker::Kind wanted);
  // The next message of any kind; none once the worker's end is closed. Waits at most `limit`
  // (none: for ever); `timedOut` says when that ran out.
  std::optional<worker::Message> next(std::optional<std::chrono::milliseconds> limit,
                                      bool& timedOut);
  // The same, failing the run when nothing comes for longer than the phase's limit.
  std::optional<worker::Message> nextInTime();
  void send(worker::Kind kind, const worker::Encoder& payload);
  // Says which process waits for a debugger, and waits until one has attached.
  void awaitDebugger();
  // Ends the worker and throws: `how` the module failed (empty: as its ending says), named with
  // where it was (by default as its phase word says); or the worker's own words for a failure it
  // caught.
  [[noreturn]] void fail(const std::string& how, std::optional<worker::Where> where = std::nullopt);
  [[noreturn]] void failWith(const std::string& message);
  // Takes a fault report or the sandbox's word of the worker's ending; false for other messages.
  bool tookReport(const worker::Message& message);
  // How the worker ended, waited for.
  WorkerProcess::Ending ending();

  WorkerOptions options_;
  std::filesystem::path module_;
  // The module's private copy, which the worker loads; it goes once the worker has ended. Windows:
  // none where the system made none, and the worker makes its own.
  std::unique_ptr<ModuleCopy> copy_;
  WorkerProcess process_;
  std::uint32_t sent_ = 0;
  worker::MessageStream stream_{worker::kMaxFrameBytes};
  bool ended_ = false;  // the worker's end of the channel closed

  std::optional<worker::FaultReport> fault_;
  std::optional<WorkerProcess::Ending> endedInside_;
  std::optional<std::uint8_t> entered_;  // the last phase the worker said it began
  bool started_ = false;                 // a message has come
  ModuleRecord record_;
  std::size_t drawCallbacks_ = 0;
  pluginsdk::sim::Settings settings_;
  std::size_t framesReceived_ = 0;
  bool stopped_ = false;
  bool failed_ = false;
  // How the module overstepped the time limit, once it has: the worker was asked to send what it
  // holds back (the frames drawn before) and end.
  std::optional<std::string> overstepped_;
};
