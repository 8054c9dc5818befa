#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/worker/ModuleWorker.h"

class RunFiles;
struct CommandArguments;

// `tallowick-host info MODULE`: the module's export record and what its load hook registers.
int runInfo(const std::filesystem::path& modulePath, std::ostream& out,
            std::chrono::milliseconds frameTimeout, const WorkerTools& tools);

// What --gdb starts the module's process under: gdb, breakpoints in the module allowed before it
// is loaded. gdb stops where the module faults, before the worker's reporters run.
inline constexpr std::string_view kGdbWrapper = "gdb -q -ex 'set breakpoint pending on' --args";

// The tools a command starts the module's process under, as the command line gives them:
// --wrapper (or, for diff's OLD, --wrapper-old) or --gdb, and --wait-for-debugger.
WorkerTools workerToolsOption(const CommandArguments& parsed, std::string_view wrapperFlag);
// Whether a tool is in force: then the frame time limit and the memory limit are off unless given.
bool underTool(const CommandArguments& parsed);
// The frame time limit as given; by default 10 s, and none while a tool is in force.
std::chrono::milliseconds frameTimeoutOption(const CommandArguments& parsed);

struct RunOptions {
  std::filesystem::path scenario;  // "-" for standard input
  std::filesystem::path module;
  std::optional<std::filesystem::path> trace;  // "-" for standard output
  std::optional<std::filesystem::path> png;    // directory for one picture per frame
  std::optional<std::filesystem::path> sheet;  // one picture of every frame
  std::optional<std::filesystem::path> background;
  std::optional<std::filesystem::path> font;
  std::optional<std::filesystem::path> config;  // the host's saved settings
  bool quiet = false;                           // no progress line and no summary
  // The longest the module may take in one phase (a frame, onLoad, ...); zero for no limit.
  std::chrono::milliseconds frameTimeout = kDefaultFrameTimeout;
  WorkerTools tools;  // what the module's process starts under
};

// `tallowick-host run SCENARIO`: plays a scripted replay through the module.
int runScenario(const RunOptions& options);

// The inputs every command that plays a module reads besides its own: the SDK library the host
// loaded, and the host's program that each worker runs.
void addHostInputs(RunFiles& files);

struct DiffOptions {
  std::filesystem::path oldModule;
  std::filesystem::path newModule;
  std::vector<std::filesystem::path> scenarios;
  std::optional<std::filesystem::path> report;  // the HTML report
  std::optional<std::filesystem::path> background;
  std::optional<std::filesystem::path> font;
  std::optional<std::filesystem::path> config;  // read, never written
  bool quiet = false;                           // nothing but errors
  std::chrono::milliseconds frameTimeout = kDefaultFrameTimeout;
  WorkerTools oldTools, newTools;  // what each build's process starts under
};

// `diff`'s statuses, as diff(1) has them, not run's.
inline constexpr int kDiffSame = 0;
inline constexpr int kDiffDiffers = 1;
inline constexpr int kDiffTrouble = 2;

// `tallowick-host diff OLD NEW SCENARIO...`: plays each scenario through both builds and compares
// their frames. Returns kDiffSame or kDiffDiffers; throws on trouble (any status: the caller
// makes it kDiffTrouble).
int runDiff(const DiffOptions& options);

// --sandbox's choice (none, "require" or "off") for the workers this command starts: where no
// sandbox can be made, a note on standard error, or with require a refusal (status 2).
void chooseSandbox(const std::optional<std::string>& choice);
// --memory-limit's MiB, from 0 (no limit) to 1048576; none for any other text.
std::optional<std::uint32_t> memoryLimitFrom(std::string_view text);
std::string memoryLimitProblem(std::string_view text);
// What is wrong with --sandbox's text; empty when nothing is.
std::string sandboxProblem(std::string_view text);

// --frame-timeout's SECONDS, from 0 (no limit) to a day; none for any other text.
std::optional<std::chrono::milliseconds> frameTimeoutFrom(std::string_view text);
// What is wrong with --frame-timeout's text; empty when nothing is.
std::string frameTimeoutProblem(std::string_view text);

// `tallowick-host live SCENARIO`: serves the box to a browser on loopback, following edits to
// the module, the scenario and the settings, until SIGINT or SIGTERM.
int runLive(const CommandArguments& arguments, const std::filesystem::path& defaultModule);
