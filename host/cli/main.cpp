// tallowick-host: a simulated game host that loads a plug-in module, plays scripted replays
// through it and shows what it draws.

#include <initializer_list>
#include <iostream>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/cli/Platform.h"
#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/NearestName.h"
#include "host/common/PathText.h"
#include "host/worker/Sandbox.h"
#include "host/worker/WorkerMain.h"
#include "host/worker/WorkerProcess.h"

namespace {

// Said when the system would give no more memory, whatever the command.
constexpr std::string_view kOutOfMemory =
    "out of memory: the run needed more memory than the system would give; try a smaller "
    "scenario, fewer or smaller pictures";

// The options of `run` that each take one path.
struct PathOption {
  std::string_view flag;
  std::optional<std::filesystem::path> RunOptions::*field;
};
constexpr PathOption kPathOptions[] = {
    {"--trace", &RunOptions::trace}, {"--png", &RunOptions::png},
    {"--sheet", &RunOptions::sheet}, {"--background", &RunOptions::background},
    {"--font", &RunOptions::font},   {"--config", &RunOptions::config},
};

// The module that the host loads when none is named.
std::filesystem::path moduleBesideHost() {
  return executablePath().parent_path() / TALLOWICK_MODULE_FILE;
}

RunOptions runOptions(const CommandArguments& parsed) {
  if (parsed.operands.empty()) usageError("run needs a scenario file");
  if (parsed.operands.size() > 1)
    usageError("run takes one scenario, got another: " +
               pathInMessage(pathFromText(parsed.operands[1])));
  if (parsed.operands[0].empty()) usageError("run needs a scenario file, got an empty path");
  RunOptions options;
  options.scenario = pathFromText(parsed.operands[0]);
  options.module = pathFromText(parsed.value("--module").value_or(""));
  for (const PathOption& option : kPathOptions) {
    if (const auto value = parsed.value(option.flag)) options.*option.field = pathFromText(*value);
  }
  options.quiet = parsed.has("--quiet");
  options.frameTimeout = frameTimeoutOption(parsed);
  options.tools = workerToolsOption(parsed, "--wrapper");
  if (!options.png && !options.sheet && (options.background || options.font)) {
    usageError(std::string(options.background ? "--background" : "--font") +
               " is for pictures: add --png DIR or --sheet FILE.png");
  }
  if (options.module.empty()) options.module = moduleBesideHost();
  return options;
}

DiffOptions diffOptions(const CommandArguments& parsed) {
  if (parsed.operands.size() < 3) {
    usageError("diff needs two module files, OLD and NEW, and at least one scenario file");
  }
  for (const std::string& operand : parsed.operands) {
    if (operand.empty()) usageError("diff needs paths, got an empty one");
    if (operand == "-") usageError("diff reads modules and scenarios from files, not from -");
  }
  DiffOptions options;
  options.oldModule = pathFromText(parsed.operands[0]);
  options.newModule = pathFromText(parsed.operands[1]);
  for (std::size_t i = 2; i < parsed.operands.size(); ++i)
    options.scenarios.push_back(pathFromText(parsed.operands[i]));
  const auto path = [&](std::string_view flag) -> std::optional<std::filesystem::path> {
    const std::optional<std::string> value = parsed.value(flag);
    return value ? std::optional(pathFromText(*value)) : std::nullopt;
  };
  options.report = path("--report");
  options.background = path("--background");
  options.font = path("--font");
  options.config = path("--config");
  options.quiet = parsed.has("--quiet");
  options.frameTimeout = frameTimeoutOption(parsed);
  options.newTools = workerToolsOption(parsed, "--wrapper");
  options.oldTools = workerToolsOption(parsed, "--wrapper-old");
  // One debugger waits: NEW's.
  options.oldTools.waitForDebugger = false;
  if (!options.report && (options.background || options.font)) {
    usageError(std::string(options.background ? "--background" : "--font") +
               " is for the report's pictures: add --report FILE.html");
  }
  return options;
}

// diff's own statuses: whatever stops it is trouble, status 2, never the 1 of frames that differ.
int diff(const DiffOptions& options) {
  try {
    return runDiff(options);
  } catch (const HostError& error) {
    throw HostError(kDiffTrouble, error.what());
  } catch (const std::bad_alloc&) {
    throw HostError(kDiffTrouble, std::string(kOutOfMemory));
  } catch (const std::exception& error) {
    throw HostError(kDiffTrouble, error.what());
  }
}

int dispatch(const std::vector<std::string_view>& args) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    std::cout << usageText();
    return 0;
  }
  if (!args.empty() && args[0] == "--version") {
    std::cout << "tallowick-host " TALLOWICK_VERSION_TEXT "\n" << sandboxSummary() << "\n";
    return 0;
  }
  // `--help` anywhere after a command, even where a value was due (`run x.json --png --help`).
  if (const CommandRow* command = args.empty() ? nullptr : findCommand(args[0]);
      command && asksForHelp(std::span(args).subspan(1))) {
    std::cout << usageText(command);
    return 0;
  }
  const auto [command, parsed] = parseCommandLine(args);
  chooseSandbox(parsed.value("--sandbox"));
  showFolderInSandbox(sdkLibraryPath());
  // A tool (valgrind, the sanitizers' shadow memory) takes more than the module would.
  limitWorkerMemory(underTool(parsed) && !parsed.has("--memory-limit")
                        ? 0
                        : *memoryLimitFrom(*parsed.value("--memory-limit")));
  if (command->bit == kInfo) {
    if (parsed.operands.size() > 1) usageError("info takes at most one module path");
    if (parsed.operands.size() == 1 && parsed.operands[0].empty())
      usageError("info needs a module path, got an empty one");
    return runInfo(parsed.operands.empty() ? moduleBesideHost() : pathFromText(parsed.operands[0]),
                   std::cout, frameTimeoutOption(parsed), workerToolsOption(parsed, "--wrapper"));
  }
  if (command->bit == kRun) {
    const RunOptions options = runOptions(parsed);
    // A run cut short is a failure; the live view ends on Ctrl-C in its own way.
    interruptEndsTheHost();
    return runScenario(options);
  }
  if (command->bit == kDiff) {
    const DiffOptions options = diffOptions(parsed);
    // Cut short, it ends as run does (130 in a shell), with no report written.
    interruptEndsTheHost();
    return diff(options);
  }
  return runLive(parsed, moduleBesideHost());
}

}  // namespace

// Output that could not be written is a failure, whatever the command: standard output is
// flushed and checked before the status is decided. Standard error carries only what the host
// says about its work: a summary that cannot be written there does not undo a run that
// committed every file.
// `answers`: the status is the command's answer (diff's 0 or 1), which output that failed turns
// into a failure too.
int withOutputChecked(int status, bool answers = false) {
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "tallowick-host: writing to standard output failed\n";
    if (status == 0 || (answers && status == kDiffDiffers)) status = HostError::kBadInput;
  }
  std::cerr.flush();
  return status;
}

int main(int argc, char** argv) {
  // Started by a host to play a module: a process of its own, which takes no command line.
  if (worker::openHostChannel(argc, argv)) {
    // What the module prints ends its lines as the host's own words do.
    useBinaryStandardStreams();
    return runWorker();
  }
  runningProgramIsTheHost();
  holdClosedStandardStreams();
  useBinaryStandardStreams();
  std::ios::sync_with_stdio(false);
  try {
    const std::vector<std::string> arguments = commandLineArguments(argc, argv);
    const bool answers = !arguments.empty() && arguments[0] == "diff";
    return withOutputChecked(
        dispatch(std::vector<std::string_view>(arguments.begin(), arguments.end())), answers);
  } catch (const HostError& error) {
    std::cout.flush();
    std::cerr << "tallowick-host: " << error.what() << "\n";
    return withOutputChecked(error.exitStatus());
  } catch (const std::bad_alloc&) {
    // Not the bad-module status: the module loaded; the run (a scenario, a picture) was too big.
    std::cout.flush();
    std::cerr << "tallowick-host: " << kOutOfMemory << "\n";
    return withOutputChecked(HostError::kOutOfMemory);
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "tallowick-host: " << error.what() << "\n";
    return withOutputChecked(HostError::kUnexpected);
  }
}
